#pragma once

#include "core/graphics/loop_node_item.h"

// The range loop: iterates the integers from "最小值" up to but excluding "最大值" in steps of
// "步长".
namespace orvane {

class RangeLoopNodeItem : public LoopNodeItem {
public:
    explicit RangeLoopNodeItem(const QString& loop_name = QStringLiteral("区间循环"), qreal x = 0,
                               qreal y = 0);
};

} // namespace orvane
