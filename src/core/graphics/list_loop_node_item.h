#pragma once

#include "core/graphics/loop_node_item.h"

// The list loop: iterates the elements of the JSON list on "列表数据".
namespace orvane {

class ListLoopNodeItem : public LoopNodeItem {
public:
    explicit ListLoopNodeItem(const QString& loop_name = QStringLiteral("List 循环"), qreal x = 0,
                              qreal y = 0);
};

} // namespace orvane
