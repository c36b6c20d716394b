/*
 * Implements the range-loop and list-loop settings. Each range setting is stored as a 64-bit field
 * and, when the given integer overflows 64 bits, also as decimal text in the matching
 * *_beyond_64_bits note. exact_setting joins the two back into a 128-bit value, and lengths and
 * values are computed in __int128 so that ranges near the 64-bit limits behave like Python's
 * range. range_run_error gates iterator_values. first_iterator_values and iteration_count skip
 * that gate and serve previews and counts.
 */
#include "core/nodes/loop_settings.h"

#include "core/nodes/container_values.h"
#include "core/nodes/python_literal.h"
#include "utils/printing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// Ranges are computed in 128 bits; settings up to this size keep every difference and step
// of a range inside that.
constexpr int EXACT_RANGE_BITS = 125;

// Digits are built from the unsigned magnitude. For example, -120 gives magnitude 120, digits
// "120" and the result "-120".
QString decimal_of(__int128 value) {
    if (value == 0)
        return QStringLiteral("0");
    const bool negative = value < 0;
    // The value is cast to unsigned before negating, so negating the smallest __int128 wraps to
    // its magnitude instead of overflowing.
    unsigned __int128 magnitude =
        negative ? -static_cast<unsigned __int128>(value) : static_cast<unsigned __int128>(value);
    QString digits;
    while (magnitude > 0) {
        digits.prepend(QChar(u'0' + int(magnitude % 10)));
        magnitude /= 10;
    }
    return negative ? QLatin1Char('-') + digits : digits;
}

// The integer a decimal text spells when it lies within EXACT_RANGE_BITS bits.
std::optional<__int128> exact_from_decimal(const QString& text) {
    // At most one sign is accepted after trimming; a lone sign or empty text gives no value.
    QString digits = text.trimmed();
    bool negative = false;
    if (digits.startsWith(QLatin1Char('+')) || digits.startsWith(QLatin1Char('-'))) {
        negative = digits.startsWith(QLatin1Char('-'));
        digits.remove(0, 1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    const unsigned __int128 bound = static_cast<unsigned __int128>(1) << EXACT_RANGE_BITS;
    unsigned __int128 magnitude = 0;
    // Any character other than an ASCII digit gives no value.
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        magnitude = magnitude * 10 + unsigned(c.unicode() - u'0');
        if (magnitude >= bound)
            return std::nullopt;
    }
    // The magnitude is below 2^125 here, so casting it to signed keeps the value.
    const auto signed_magnitude = static_cast<__int128>(magnitude);
    return negative ? -signed_magnitude : signed_magnitude;
}

// The decimal text of a value that the container conversion reads as an integer beyond 64
// bits: exact for integers and text; a float's truncation when it stays within the exact
// range, else the float as Python shows it.
QString beyond_text(const ParamValue& value) {
    if (const std::optional<std::string> decimal = integer_decimal(value))
        return QString::fromStdString(*decimal);
    if (value.is_number_float()) {
        const double truncated = std::trunc(value.get<double>());
        // Below 2^125 in size, the truncated float converts to __int128 and its digits are written
        // out. Larger floats fall through and are noted by their Python display text.
        if (std::fabs(truncated) < std::ldexp(1.0, EXACT_RANGE_BITS))
            return decimal_of(static_cast<__int128>(truncated));
    }
    if (value.is_string()) {
        QString text = QString::fromStdString(value.get<std::string>()).trimmed();
        // A leading '+' is dropped so the note reads as a plain decimal; a '-' stays.
        if (text.startsWith(QLatin1Char('+')))
            text.remove(0, 1);
        return text;
    }
    return to_python_display(value);
}

// The exact value of a setting: its 64-bit value, or the integer noted beyond 64 bits.
std::optional<__int128> exact_setting(qint64 value, const QString& beyond) {
    // An empty note means the 64-bit field holds the setting. Otherwise the field holds only the
    // fallback and the note decides, giving no value when it does not read back within 125 bits.
    if (beyond.isEmpty())
        return value;
    return exact_from_decimal(beyond);
}

ParamValue integer_value(__int128 value) {
    // Goes through decimal text to build a ParamValue for integers outside 64 bits; the value is
    // null if integer_from_decimal gives none.
    return integer_from_decimal(decimal_of(value).toStdString()).value_or(ParamValue());
}

// The checked integer of a range setting: `fallback` for no value, and with a warning for a
// value that is not an integer. An integer beyond 64 bits is noted in `beyond` as its decimal
// text (and the fallback kept in the 64-bit field); any other value clears the note.
qint64 checked_int(const ParamValue& value, qint64 fallback, const QString& warning,
                   QString& beyond) {
    // The note is cleared first, so a later in-range value drops a stale overflow note.
    beyond.clear();
    if (value.is_null())
        return fallback;
    if (const std::optional<qint64> converted = container_int(value))
        return *converted;
    // Overflowing integers are not warned about as invalid. The fallback goes into the field and
    // the digits into the note; for example, a start of 2^64 stores 0 in range_start and its
    // decimal text in start_beyond_64_bits.
    if (container_int_beyond_64_bits(value)) {
        beyond = beyond_text(value);
        return fallback;
    }
    colored_print(warning + to_python_display(value));
    return fallback;
}

// len(range(start, end, step)), at most the largest 64-bit integer; step is never 0 here.
qint64 range_length(__int128 start, __int128 end, __int128 step) {
    // Mirrors Python's len(range). Start 0, end 10, step 3 gives (10-0-1)/3+1 = 4 values (0, 3, 6,
    // 9). Start 10, end 0, step -3 gives (10-0-1)/3+1 = 4 values (10, 7, 4, 1). When the step
    // points away from the end, the count is 0.
    const __int128 s = start, e = end, d = step;
    __int128 n = 0;
    if (d > 0 && s < e)
        n = (e - s - 1) / d + 1;
    else if (d < 0 && s > e)
        n = (s - e - 1) / (-d) + 1;
    // The count is clamped to the largest qint64, because 128-bit settings can span more values
    // than that. Callers either compare it with MAX_ITERATIONS or cap it by a limit before
    // expanding.
    return static_cast<qint64>(std::min<__int128>(n, std::numeric_limits<qint64>::max()));
}

ParamValue range_values(__int128 start, __int128 step, qint64 count) {
    ParamValue values = ParamValue::array();
    __int128 value = start;
    for (qint64 i = 0; i < count; ++i, value += step) {
        // Values within 64 bits are stored as plain integers; only those outside go through
        // decimal text.
        if (value >= std::numeric_limits<qint64>::min() &&
            value <= std::numeric_limits<qint64>::max())
            values.push_back(static_cast<qint64>(value));
        else
            values.push_back(integer_value(value));
    }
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
    // A zero step is replaced by 1 with a warning. Python's range rejects a zero step, and
    // range_length would divide by it.
    if (step == 0 && step_beyond_64_bits.isEmpty()) {
        colored_print(QStringLiteral("警告：区间循环步长不能为 0，已自动设置为 1"));
        range_step = 1;
        return;
    }
    range_step = step;
}

void LoopSettings::set_list_data(const ParamValue& value) {
    // Arrays are stored as their JSON text. A string is kept verbatim when it parses as any JSON,
    // not only a list. For example, "5" is kept, after which iterator_values returns 5 and
    // iteration_count returns -1.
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
    // Other types, including null, warn with their Python type name; an integer, for example, is
    // reported as "int".
    colored_print(QStringLiteral("警告：列表数据类型无效：") + python_type_name(value) +
                  QStringLiteral("，使用默认值"));
    list_data = QStringLiteral("[]");
}

ParamValue LoopSettings::iterator_values(const QString& loop_name) const {
    if (is_range_loop()) {
        // The run check comes first, so a range beyond 125 bits or longer than MAX_ITERATIONS
        // prints and yields an empty list instead of being expanded.
        if (const QString cannot_run = range_run_error(); !cannot_run.isEmpty()) {
            colored_print(QStringLiteral("循环节点 '%1' ").arg(loop_name) + cannot_run);
            return ParamValue::array();
        }
        // Dereferencing is valid here only because range_run_error returned empty, which means
        // every non-empty note reads back within 125 bits and the count is at most MAX_ITERATIONS.
        return range_values(*exact_setting(range_start, start_beyond_64_bits),
                            *exact_setting(range_step, step_beyond_64_bits), iteration_count());
    }
    QString error;
    std::optional<ParamValue> parsed = parse_json_text(list_data, &error);
    if (!parsed) {
        colored_print(QStringLiteral("循环节点 '%1' 列表数据格式错误：").arg(loop_name) + error);
        return ParamValue::array();
    }
    // The parsed value is returned as it is, even when it is not an array.
    return std::move(*parsed);
}

QString LoopSettings::range_run_error() const {
    if (!is_range_loop())
        return QString();
    // Each setting's name, used in the message, is paired with its note. Only a non-empty note
    // that fails to read back within 125 bits is an error.
    const std::pair<const char*, const QString*> beyond[] = {{"起始值", &start_beyond_64_bits},
                                                             {"结束值", &end_beyond_64_bits},
                                                             {"步长", &step_beyond_64_bits}};
    for (const auto& [setting, text] : beyond)
        if (!text->isEmpty() && !exact_from_decimal(*text))
            return QStringLiteral("区间循环%1超出支持的整数范围（绝对值须小于 2**%2）：%3")
                .arg(QString::fromUtf8(setting))
                .arg(EXACT_RANGE_BITS)
                .arg(*text);
    // This point is reached only when every note reads back, so the count is computed from the
    // exact settings.
    const qint64 count = iteration_count();
    if (count <= MAX_ITERATIONS)
        return QString();
    return QStringLiteral("迭代次数过多：%1 次，超过上限 %2 次").arg(count).arg(MAX_ITERATIONS);
}

qint64 LoopSettings::iteration_count() const {
    if (is_range_loop()) {
        const std::optional<__int128> start = exact_setting(range_start, start_beyond_64_bits);
        const std::optional<__int128> end = exact_setting(range_end, end_beyond_64_bits);
        const std::optional<__int128> step = exact_setting(range_step, step_beyond_64_bits);
        // Gives 0 when any note fails to read back, so such a range looks empty to callers that do
        // not check range_run_error.
        return start && end && step ? range_length(*start, *end, *step) : 0;
    }
    const std::optional<ParamValue> parsed = parse_json_text(list_data);
    // -1 marks list data that does not parse or is not an array, kept distinct from an empty
    // list's 0.
    return parsed && parsed->is_array() ? qint64(parsed->size()) : -1;
}

ParamValue LoopSettings::first_iterator_values(qint64 limit) const {
    // A negative limit is treated as 0.
    limit = std::max<qint64>(limit, 0);
    if (is_range_loop()) {
        const std::optional<__int128> start = exact_setting(range_start, start_beyond_64_bits);
        const std::optional<__int128> step = exact_setting(range_step, step_beyond_64_bits);
        if (!start || !step)
            return ParamValue::array();
        // Expands at most min(limit, count) values; a preview of a range with 10^12 values and a
        // limit of 5 builds only 5.
        return range_values(*start, *step, std::min(limit, iteration_count()));
    }
    const std::optional<ParamValue> parsed = parse_json_text(list_data);
    ParamValue values = ParamValue::array();
    if (parsed && parsed->is_array())
        for (qint64 i = 0; i < limit && i < qint64(parsed->size()); ++i)
            values.push_back((*parsed)[size_t(i)]);
    return values;
}

namespace {

// Rebuilds the exact value that files store: the 64-bit field when there is no note, otherwise the
// note as an integer. If integer_from_decimal rejects the note, the text itself is kept as a
// string.
ParamValue exact_value(qint64 value, const QString& beyond) {
    if (beyond.isEmpty())
        return ParamValue(value);
    if (std::optional<ParamValue> exact = integer_from_decimal(beyond.toStdString()))
        return *exact;
    return ParamValue(beyond.toStdString());
}

} // namespace

ParamValue LoopSettings::range_start_value() const {
    return exact_value(range_start, start_beyond_64_bits);
}

ParamValue LoopSettings::range_end_value() const {
    return exact_value(range_end, end_beyond_64_bits);
}

ParamValue LoopSettings::range_step_value() const {
    return exact_value(range_step, step_beyond_64_bits);
}

} // namespace orvane
