#include "core/graphics/loop_node_item.h"

#include "core/graphics/container_values.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/python_literal.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"

#include <algorithm>

namespace orvane {

namespace {

const QStringList RANGE_INPUTS = {QStringLiteral("最小值"), QStringLiteral("最大值"),
                                  QStringLiteral("步长")};
const QStringList LIST_INPUTS = {QStringLiteral("列表数据")};
const QStringList LOOP_OUTPUTS = {QStringLiteral("迭代值"), QStringLiteral("汇总结果")};

// The checked integer of a range setting: `fallback` for no value, and with a warning for a
// value that is not an integer.
qint64 checked_int(const ParamValue& value, qint64 fallback, const QString& warning) {
    if (value.is_null())
        return fallback;
    if (const std::optional<qint64> converted = container_int(value))
        return *converted;
    colored_print(warning + to_python_display(value));
    return fallback;
}

// len(range(start, end, step)) without overflow; step is never 0 here.
qint64 range_length(qint64 start, qint64 end, qint64 step) {
    const __int128 s = start, e = end, d = step;
    __int128 n = 0;
    if (d > 0 && s < e)
        n = (e - s - 1) / d + 1;
    else if (d < 0 && s > e)
        n = (s - e - 1) / (-d) + 1;
    return static_cast<qint64>(n);
}

ParamValue range_values(qint64 start, qint64 step, qint64 count) {
    ParamValue values = ParamValue::array();
    __int128 value = start;
    for (qint64 i = 0; i < count; ++i, value += step)
        values.push_back(static_cast<qint64>(value));
    return values;
}

} // namespace

LoopNodeItem::LoopNodeItem(const QString& loop_name, const QString& loop_type, qreal x, qreal y)
    : ContainerNodeItem(loop_name, MIN_WIDTH, MIN_HEIGHT, MAX_NAME_WIDTH, x, y),
      _loop_type(loop_type) {
    _finish_construction(is_range_loop() ? RANGE_INPUTS : LIST_INPUTS, LOOP_OUTPUTS);
}

LoopNodeItem::~LoopNodeItem() {
    for (SimpleNodeItem* node : std::as_const(_nodes))
        if (node->_parent_loop == this)
            node->_parent_loop = nullptr;
}

void LoopNodeItem::set_range_start(const ParamValue& value) {
    _range_start =
        checked_int(value, 0, QStringLiteral("警告：区间循环起始值必须是整数，当前值："));
}

void LoopNodeItem::set_range_end(const ParamValue& value) {
    _range_end = checked_int(value, 10, QStringLiteral("警告：区间循环结束值必须是整数，当前值："));
}

void LoopNodeItem::set_range_step(const ParamValue& value) {
    const qint64 step =
        checked_int(value, 1, QStringLiteral("警告：区间循环步长必须是整数，当前值："));
    if (step == 0) {
        colored_print(QStringLiteral("警告：区间循环步长不能为 0，已自动设置为 1"));
        _range_step = 1;
        return;
    }
    _range_step = step;
}

void LoopNodeItem::set_list_data(const ParamValue& value) {
    if (value.is_array()) {
        _list_data = json_text(value);
        return;
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        QString error;
        if (parse_json_text(text, &error)) {
            _list_data = text;
            return;
        }
        colored_print(QStringLiteral("警告：列表数据 JSON 格式无效：") + error +
                      QStringLiteral("，使用默认值"));
        _list_data = QStringLiteral("[]");
        return;
    }
    colored_print(QStringLiteral("警告：列表数据类型无效：") + python_type_name(value) +
                  QStringLiteral("，使用默认值"));
    _list_data = QStringLiteral("[]");
}

ParamValue LoopNodeItem::get_iterator_values() {
    if (is_range_loop()) {
        const qint64 count = iteration_count();
        if (count > MAX_ITERATIONS) {
            colored_print(QStringLiteral("循环节点 '%1' 迭代次数过多：%2 次，超过上限 %3 次")
                              .arg(_name)
                              .arg(count)
                              .arg(MAX_ITERATIONS));
            return ParamValue::array();
        }
        return range_values(_range_start, _range_step, count);
    }
    QString error;
    std::optional<ParamValue> parsed = parse_json_text(_list_data, &error);
    if (!parsed) {
        colored_print(QStringLiteral("循环节点 '%1' 列表数据格式错误：").arg(_name) + error);
        return ParamValue::array();
    }
    return std::move(*parsed);
}

qint64 LoopNodeItem::iteration_count() const {
    if (is_range_loop())
        return range_length(_range_start, _range_end, _range_step);
    const std::optional<ParamValue> parsed = parse_json_text(_list_data);
    return parsed && parsed->is_array() ? qint64(parsed->size()) : -1;
}

ParamValue LoopNodeItem::first_iterator_values(qint64 limit) const {
    limit = std::max<qint64>(limit, 0);
    if (is_range_loop())
        return range_values(_range_start, _range_step, std::min(limit, iteration_count()));
    const std::optional<ParamValue> parsed = parse_json_text(_list_data);
    ParamValue values = ParamValue::array();
    if (parsed && parsed->is_array())
        for (qint64 i = 0; i < limit && i < qint64(parsed->size()); ++i)
            values.push_back((*parsed)[size_t(i)]);
    return values;
}

void LoopNodeItem::add_node(SimpleNodeItem* node) {
    if (!node || _nodes.contains(node))
        return;
    _nodes.insert(node);
    node->_parent_loop = this;
    // The frame is drawn under its members, whichever item was added to the scene first.
    if (node->scene() && node->scene() == scene())
        stackBefore(node);
    _update_bounds();
}

void LoopNodeItem::remove_node(SimpleNodeItem* node) {
    if (!node || !_nodes.remove(node))
        return;
    if (node->_parent_loop == this)
        node->_parent_loop = nullptr;
    // The frame keeps its size when the last member leaves.
    if (!_nodes.isEmpty())
        _update_bounds();
}

void LoopNodeItem::set_loop_results(ParamValue results) {
    _loop_results = std::move(results);
}

void LoopNodeItem::reset_execution_state() {
    _loop_results = ParamValue::array();
    _current_index = -1;
    const ParamValue values = get_iterator_values();
    _total_iterations = values.is_array() || values.is_object() ? int(values.size()) : 0;
}

QColor LoopNodeItem::_header_fill() const {
    QColor color = _parse_color(theme_manager().get_color(QStringLiteral("node_header_bg")),
                                QColor(Qt::black));
    color.setAlpha(80);
    return color;
}

void LoopNodeItem::_update_bounds() {
    if (_updating_bounds)
        return;
    _updating_bounds = true;
    if (_nodes.isEmpty()) {
        setRect(0, 0, MIN_WIDTH, MIN_HEIGHT);
        _lay_out_name();
        update_port_positions();
        _updating_bounds = false;
        return;
    }
    QRectF united;
    bool first = true;
    for (SimpleNodeItem* node : std::as_const(_nodes)) {
        united = first ? node->sceneBoundingRect() : united.united(node->sceneBoundingRect());
        first = false;
    }
    const qreal width = std::max(united.width() + 40, MIN_WIDTH);
    const qreal height = std::max(united.height() + 40 + HEADER_HEIGHT, MIN_HEIGHT);
    setPos(united.left() - 20, united.top() - 20 - HEADER_HEIGHT);
    setRect(0, 0, width, height);
    _lay_out_name();
    update_port_positions();
    _updating_bounds = false;
}

} // namespace orvane
