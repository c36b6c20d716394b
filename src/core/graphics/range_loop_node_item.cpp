/*
 * Builds a loop node of the range kind, passing its name and position on to LoopNodeItem.
 */
#include "core/graphics/range_loop_node_item.h"

namespace orvane {

RangeLoopNodeItem::RangeLoopNodeItem(const QString& loop_name, qreal x, qreal y)
    : LoopNodeItem(loop_name, LOOP_TYPE_RANGE, x, y) {}

} // namespace orvane
