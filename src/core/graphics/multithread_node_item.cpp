#include "core/graphics/multithread_node_item.h"

#include "core/graphics/container_values.h"

#include <algorithm>
#include <limits>

namespace orvane {

MultithreadNodeItem::MultithreadNodeItem(const QString& node_name, qreal x, qreal y)
    : ContainerNodeItem(node_name, MIN_WIDTH, MIN_HEIGHT, MAX_NAME_WIDTH, x, y) {
    _finish_construction(
        {QStringLiteral("输入列表"), QStringLiteral("线程数量"), QStringLiteral("返回顺序")},
        {QStringLiteral("迭代值"), QStringLiteral("汇总结果")});
}

void MultithreadNodeItem::set_input_list(const ParamValue& value) {
    if (value.is_array()) {
        _input_list = json_text(value);
    } else if (value.is_string() &&
               parse_json_text(QString::fromStdString(value.get<std::string>()))) {
        _input_list = QString::fromStdString(value.get<std::string>());
    } else {
        _input_list = QStringLiteral("[]");
    }
}

void MultithreadNodeItem::set_thread_count(const ParamValue& value) {
    const std::optional<qint64> converted = container_int(value);
    if (!converted) {
        _thread_count = 4;
        return;
    }
    // No upper limit beyond what the field holds.
    _thread_count = int(std::clamp<qint64>(*converted, 1, std::numeric_limits<int>::max()));
}

void MultithreadNodeItem::set_return_order(const ParamValue& value) {
    const bool completion =
        value.is_string() && QString::fromStdString(value.get<std::string>()) == ORDER_COMPLETION;
    _return_order = completion ? ORDER_COMPLETION : ORDER_INPUT;
}

ParamValue MultithreadNodeItem::param_values() const {
    ParamValue values = ParamValue::object();
    values["输入列表"] = _input_list.toStdString();
    values["线程数量"] = _thread_count;
    values["返回顺序"] = _return_order.toStdString();
    return values;
}

ParamValue MultithreadNodeItem::get_input_list() const {
    std::optional<ParamValue> parsed = parse_json_text(_input_list);
    return parsed ? std::move(*parsed) : ParamValue::array();
}

} // namespace orvane
