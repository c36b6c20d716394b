/*
 * Converts stored parameter values into the start values of the property panel's editors, and
 * builds the preview and documentation texts the panel shows. python_truth reads a ParamValue by
 * its JSON type. The numeric readers share numeric_value, which gives a finite double and also
 * reports whether the value is an exact 64-bit integer. The preview texts format values with
 * to_python_display. The loop documentation functions fill one template per container and add the
 * usage notes only for the canvas form.
 */
#include "ui/main_window/property_panel_texts.h"

#include "core/nodes/container_values.h"
#include "core/nodes/python_literal.h"

#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace orvane {

bool python_truth(const ParamValue& value) {
    switch (value.type()) {
    case ParamValue::value_t::null:
        return false;
    case ParamValue::value_t::boolean:
        return value.get<bool>();
    case ParamValue::value_t::number_integer:
        return value.get<qint64>() != 0;
    case ParamValue::value_t::number_unsigned:
        return value.get<quint64>() != 0;
    case ParamValue::value_t::number_float:
        return value.get<double>() != 0.0; // NaN is true in Python, and NaN != 0.0
    case ParamValue::value_t::string:
        return !value.get_ref<const std::string&>().empty();
    case ParamValue::value_t::array:
    case ParamValue::value_t::object:
        return !value.empty();
    // Every JSON type not listed above falls through here and counts as true.
    default:
        return true;
    }
}

namespace {

// A finite number spelled by a stored value, or nothing.
std::optional<double> numeric_value(const ParamValue& value, bool* exact_integer, qint64* integer) {
    *exact_integer = false;
    // exact_integer is set only for booleans, signed integers and text that parses as a 64-bit
    // integer. An unsigned value comes back only as a double, so editor_int_value truncates it,
    // and one of 2^63 or more saturates to the qint64 maximum.
    switch (value.type()) {
    case ParamValue::value_t::boolean:
        *exact_integer = true;
        *integer = value.get<bool>() ? 1 : 0;
        return static_cast<double>(*integer);
    case ParamValue::value_t::number_integer:
        *exact_integer = true;
        *integer = value.get<qint64>();
        return static_cast<double>(*integer);
    case ParamValue::value_t::number_unsigned:
        return static_cast<double>(value.get<quint64>());
    case ParamValue::value_t::number_float: {
        const double number = value.get<double>();
        return std::isfinite(number) ? std::optional<double>(number) : std::nullopt;
    }
    case ParamValue::value_t::string: {
        const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        bool ok = false;
        const qint64 parsed = text.toLongLong(&ok, 10);
        if (ok) {
            *exact_integer = true;
            *integer = parsed;
            return static_cast<double>(parsed);
        }
        const double number = text.toDouble(&ok);
        if (ok && std::isfinite(number))
            return number;
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

qint64 editor_int_value(const ParamValue& value) {
    bool exact = false;
    qint64 integer = 0;
    const std::optional<double> number = numeric_value(value, &exact, &integer);
    if (!number)
        return 0;
    if (exact)
        return integer;
    // Truncation goes toward zero: 3.9 gives 3 and -3.9 gives -3.
    const double truncated = std::trunc(*number);
    // 2^63 is exactly representable as a double, so both bounds are compared before the cast and
    // the cast only ever sees values that fit in qint64.
    constexpr double limit = 9223372036854775808.0; // 2^63
    if (truncated >= limit)
        return std::numeric_limits<qint64>::max();
    if (truncated < -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(truncated);
}

QString editor_int_decimal(const ParamValue& value) {
    // integer_decimal handles stored integers of any size. When it gives nothing, the string and
    // float cases below are tried in turn.
    if (const std::optional<std::string> decimal = integer_decimal(value))
        return QString::fromStdString(*decimal);
    // Integer text of any length is taken after trimming. For example, " 123456789012345678901234
    // " shows as "123456789012345678901234" instead of failing the 64-bit parse.
    if (value.is_string()) {
        const std::optional<Json> integer =
            integer_from_decimal(QString::fromStdString(value.get<std::string>())
                                     .trimmed()
                                     .toStdString());
        if (integer)
            return QString::fromStdString(*integer_decimal(*integer));
    }
    // Fixed notation with no decimals writes every digit instead of an exponent, and the result is
    // not limited to qint64. For example, 2.5e20 shows as "250000000000000000000".
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return QString::number(std::trunc(value.get<double>()), 'f', 0);
    // What is left ends here: booleans give 1 or 0, float text such as "3.7" gives 3, and anything
    // that names no finite number gives 0.
    return QString::number(editor_int_value(value));
}

double editor_float_value(const ParamValue& value) {
    bool exact = false;
    qint64 integer = 0;
    // The exact-integer outputs are not needed for a decimal editor. A value with no finite number
    // gives 0.0.
    return numeric_value(value, &exact, &integer).value_or(0.0);
}

QString annotation_type_name(const QString& annotation) {
    const QString text = annotation.trimmed();
    // An annotation made only of whitespace counts as none.
    return text.isEmpty() ? QStringLiteral("str") : text;
}

qint64 range_preview_length(qint64 count) {
    // For example, count 7 gives 7, count 25 gives 5, and a negative count gives 0.
    return count > 10 ? 5 : std::max<qint64>(count, 0);
}

QString range_preview_text(qint64 count, const ParamValue& first_values) {
    QString preview = to_python_display(first_values);
    // This uses the same threshold of ten as range_preview_length. For count 25 the five values
    // passed in are followed by " ... (共 25 项)".
    if (count > 10)
        preview += QStringLiteral(" ... (共 %1 项)").arg(count);
    return QStringLiteral("将生成：") + preview;
}

QString list_preview_text(const QString& list_data) {
    QString error;
    const std::optional<ParamValue> parsed = parse_json_text(list_data, &error);
    if (!parsed)
        return QStringLiteral("错误：") + error;
    if (!parsed->is_array())
        return QStringLiteral("⚠ 请输入列表格式的 JSON 数据");
    QString preview;
    // Unlike the range preview, a list of more than five items shows only its first three plus the
    // total: an 8-item list shows three items and "共 8 项".
    if (parsed->size() > 5) {
        const ParamValue first(parsed->begin(), parsed->begin() + 3);
        preview = to_python_display(first) +
                  QStringLiteral(" ... (共 %1 项)").arg(static_cast<qulonglong>(parsed->size()));
    } else {
        preview = to_python_display(*parsed);
    }
    return QStringLiteral("有效列表：") + preview;
}

namespace {

const char* const RANGE_LOOP_PORTS =
    "区间循环节点（Range Loop）。\n"
    "按照指定的整数范围和步长进行循环迭代，每次迭代输出一个整数值。\n"
    "\n"
    "端口说明:\n"
    "    输入端口（左侧）:\n"
    "        • 最小值：循环起始值（包含），int 类型\n"
    "        • 最大值：循环结束值（不包含），int 类型\n"
    "        • 步长：每次迭代的增量，int 类型\n"
    "%1\n"
    "    输出端口（右侧）:\n"
    "        • 迭代值：当前循环的整数值，每次迭代更新\n"
    "        • 汇总结果：循环完成后输出所有迭代结果的列表";

const char* const RANGE_LOOP_USAGE =
    "\n"
    "\n"
    "使用说明:\n"
    "    1. 配置左侧三个输入参数（最小值、最大值、步长）\n"
    "    2. 将\"迭代值\"端口连接到需要接收循环数据的节点\n"
    "    3. 将\"汇总结果\"端口连接到需要接收完整结果列表的节点\n"
    "    4. 运行后，节点会按照 range(最小值，最大值，步长) 生成迭代序列\n"
    "\n"
    "示例:\n"
    "    最小值=0, 最大值=5, 步长=1 → 迭代值依次为：0, 1, 2, 3, 4";

const char* const LIST_LOOP_PORTS =
    "List 循环节点（List Loop）。\n"
    "遍历列表中的每个元素进行循环迭代，每次迭代输出一个列表元素。\n"
    "\n"
    "端口说明:\n"
    "    输入端口（左侧）:\n"
    "        • 列表数据：要迭代的列表数据，支持 JSON 格式字符串或 list 类型\n"
    "%1\n"
    "    输出端口（右侧）:\n"
    "        • 迭代值：当前循环的列表元素，每次迭代更新\n"
    "        • 汇总结果：循环完成后输出所有迭代结果的列表";

const char* const LIST_LOOP_USAGE =
    "\n"
    "\n"
    "使用说明:\n"
    "    1. 在左侧\"列表数据\"端口输入要迭代的列表（JSON 格式，如：[\"a\",\"b\",\"c\"]）\n"
    "    2. 将\"迭代值\"端口连接到需要接收循环数据的节点\n"
    "    3. 将\"汇总结果\"端口连接到需要接收完整结果列表的节点\n"
    "    4. 运行后，节点会依次输出列表中的每个元素\n"
    "\n"
    "示例:\n"
    "    列表数据=[\"apple\",\"banana\",\"orange\"] → 迭代值依次为：apple, banana, orange";

QString loop_documentation(const char* ports, const char* usage, bool canvas) {
    // The canvas text keeps a line of four spaces between the port groups; the catalogue
    // text has an empty line there.
    QString text = QString::fromUtf8(ports).arg(canvas ? QStringLiteral("    ") : QString());
    // Only the canvas form gets the usage notes and the example appended.
    if (canvas)
        text += QString::fromUtf8(usage);
    return text;
}

} // namespace

QString range_loop_documentation(bool canvas) {
    return loop_documentation(RANGE_LOOP_PORTS, RANGE_LOOP_USAGE, canvas);
}

QString list_loop_documentation(bool canvas) {
    return loop_documentation(LIST_LOOP_PORTS, LIST_LOOP_USAGE, canvas);
}

QString multithread_documentation() {
    return QStringLiteral("多线程处理节点\n"
                          "\n"
                          "使用多线程并发处理列表中的每个元素。\n"
                          "\n"
                          "端口说明：\n"
                          "  输入列表：待处理的列表数据（JSON 格式）\n"
                          "  线程数量：并发线程数（默认 4）\n"
                          "  返回顺序：按输入顺序 / 按完成顺序\n"
                          "  迭代值：连接到需要并发处理的节点\n"
                          "  汇总结果：所有线程完成后的结果列表");
}

} // namespace orvane
