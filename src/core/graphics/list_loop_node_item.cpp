/*
 * Makes a loop of the list kind, which gets the list loop inputs.
 */
#include "core/graphics/list_loop_node_item.h"

namespace orvane {

ListLoopNodeItem::ListLoopNodeItem(const QString& loop_name, qreal x, qreal y)
    : LoopNodeItem(loop_name, LOOP_TYPE_LIST, x, y) {}

} // namespace orvane
