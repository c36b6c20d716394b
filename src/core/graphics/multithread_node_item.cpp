#include "core/graphics/multithread_node_item.h"

#include "core/nodes/container_values.h"

#include <algorithm>
#include <limits>

namespace orvane {

MultithreadNodeItem::MultithreadNodeItem(const QString& node_name, qreal x, qreal y)
    : ContainerNodeItem(node_name, MIN_WIDTH, MIN_HEIGHT, MAX_NAME_WIDTH, x, y) {
    _finish_construction(
        {QStringLiteral("输入列表"), QStringLiteral("线程数量"), QStringLiteral("返回顺序")},
        {QStringLiteral("迭代值"), QStringLiteral("汇总结果")});
}

ParamValue MultithreadNodeItem::param_values() const {
    ParamValue values = ParamValue::object();
    values["输入列表"] = _settings.input_list.toStdString();
    values["线程数量"] = _settings.thread_count;
    values["返回顺序"] = _settings.return_order.toStdString();
    return values;
}

} // namespace orvane
