#include "core/nodes/loop_settings.h"

#include "core/nodes/container_values.h"
#include "core/nodes/python_literal.h"
#include "utils/printing.h"

#include <algorithm>
#include <limits>

namespace orvane {

namespace {

// The checked integer of a range setting: `fallback` for no value, and with a warning for a
// value that is not an integer. An integer beyond 64 bits is noted in `beyond` (and the
// fallback kept in its place); any other value clears the note.
qint64 checked_int(const ParamValue& value, qint64 fallback, const QString& warning,
                   QString& beyond) {
    beyond.clear();
    if (value.is_null())
        return fallback;
    if (const std::optional<qint64> converted = container_int(value))
        return *converted;
    if (container_int_beyond_64_bits(value)) {
        beyond = to_python_display(value);
        return fallback;
    }
    colored_print(warning + to_python_display(value));
    return fallback;
}

// len(range(start, end, step)), at most the largest 64-bit integer; step is never 0 here.
qint64 range_length(qint64 start, qint64 end, qint64 step) {
    const __int128 s = start, e = end, d = step;
    __int128 n = 0;
    if (d > 0 && s < e)
        n = (e - s - 1) / d + 1;
    else if (d < 0 && s > e)
        n = (s - e - 1) / (-d) + 1;
    return static_cast<qint64>(std::min<__int128>(n, std::numeric_limits<qint64>::max()));
}

ParamValue range_values(qint64 start, qint64 step, qint64 count) {
    ParamValue values = ParamValue::array();
    __int128 value = start;
    for (qint64 i = 0; i < count; ++i, value += step)
        values.push_back(static_cast<qint64>(value));
    return values;
}

} // namespace

void LoopSettings::set_range_start(const ParamValue& value) {
    range_start = checked_int(value, 0, QStringLiteral("警告：区间循环起始值必须是整数，当前值："),
                              start_beyond_64_bits);
}

void LoopSettings::set_range_end(const ParamValue& value) {
    range_end = checked_int(value, 10, QStringLiteral("警告：区间循环结束值必须是整数，当前值："),
                            end_beyond_64_bits);
}

void LoopSettings::set_range_step(const ParamValue& value) {
    const qint64 step = checked_int(
        value, 1, QStringLiteral("警告：区间循环步长必须是整数，当前值："), step_beyond_64_bits);
    if (step == 0) {
        colored_print(QStringLiteral("警告：区间循环步长不能为 0，已自动设置为 1"));
        range_step = 1;
        return;
    }
    range_step = step;
}

void LoopSettings::set_list_data(const ParamValue& value) {
    if (value.is_array()) {
        list_data = json_text(value);
        return;
    }
    if (value.is_string()) {
        const QString text = QString::fromStdString(value.get<std::string>());
        QString error;
        if (parse_json_text(text, &error)) {
            list_data = text;
            return;
        }
        colored_print(QStringLiteral("警告：列表数据 JSON 格式无效：") + error +
                      QStringLiteral("，使用默认值"));
        list_data = QStringLiteral("[]");
        return;
    }
    colored_print(QStringLiteral("警告：列表数据类型无效：") + python_type_name(value) +
                  QStringLiteral("，使用默认值"));
    list_data = QStringLiteral("[]");
}

ParamValue LoopSettings::iterator_values(const QString& loop_name) const {
    if (is_range_loop()) {
        if (const QString cannot_run = range_run_error(); !cannot_run.isEmpty()) {
            colored_print(QStringLiteral("循环节点 '%1' ").arg(loop_name) + cannot_run);
            return ParamValue::array();
        }
        return range_values(range_start, range_step, iteration_count());
    }
    QString error;
    std::optional<ParamValue> parsed = parse_json_text(list_data, &error);
    if (!parsed) {
        colored_print(QStringLiteral("循环节点 '%1' 列表数据格式错误：").arg(loop_name) + error);
        return ParamValue::array();
    }
    return std::move(*parsed);
}

QString LoopSettings::range_run_error() const {
    if (!is_range_loop())
        return QString();
    const std::pair<const char*, const QString*> beyond[] = {{"起始值", &start_beyond_64_bits},
                                                             {"结束值", &end_beyond_64_bits},
                                                             {"步长", &step_beyond_64_bits}};
    for (const auto& [setting, text] : beyond)
        if (!text->isEmpty())
            return QStringLiteral("区间循环%1超出 64 位整数范围：%2")
                .arg(QString::fromUtf8(setting), *text);
    const qint64 count = iteration_count();
    if (count <= MAX_ITERATIONS)
        return QString();
    return QStringLiteral("迭代次数过多：%1 次，超过上限 %2 次").arg(count).arg(MAX_ITERATIONS);
}

qint64 LoopSettings::iteration_count() const {
    if (is_range_loop())
        return range_length(range_start, range_end, range_step);
    const std::optional<ParamValue> parsed = parse_json_text(list_data);
    return parsed && parsed->is_array() ? qint64(parsed->size()) : -1;
}

ParamValue LoopSettings::first_iterator_values(qint64 limit) const {
    limit = std::max<qint64>(limit, 0);
    if (is_range_loop())
        return range_values(range_start, range_step, std::min(limit, iteration_count()));
    const std::optional<ParamValue> parsed = parse_json_text(list_data);
    ParamValue values = ParamValue::array();
    if (parsed && parsed->is_array())
        for (qint64 i = 0; i < limit && i < qint64(parsed->size()); ++i)
            values.push_back((*parsed)[size_t(i)]);
    return values;
}

} // namespace orvane
