/*
 * Converts the values handed to container settings. It reads integers with strict 64-bit bounds,
 * tells integers that only fail those bounds apart from bad input, writes and parses JSON text,
 * and names Python types for warnings. container_int and container_int_beyond_64_bits both rely on
 * integer_text, so text counts as an integer in exactly the same cases for both.
 */
#include "core/nodes/container_values.h"

#include "values/json_reader.h"
#include "values/json_value.h"
#include "values/json_writer.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

// 2^63 is exactly representable; a truncated float at or beyond it in size does not fit.
constexpr double INT64_FLOAT_BOUND = 9223372036854775808.0;

// The trimmed text when it spells an integer (optional sign, digits), else nullopt.
std::optional<QString> integer_text(const ParamValue& value) {
    // The pattern is static, so it is compiled once. The anchors reject mixed text such as
    // "12abc", and trimming first lets " 42 " pass.
    static const QRegularExpression integer_pattern(QStringLiteral("^[+-]?[0-9]+$"));
    // This is only reached for string values, because both callers call it from their string case.
    const QString text = QString::fromStdString(value.get<std::string>()).trimmed();
    if (!integer_pattern.match(text).hasMatch())
        return std::nullopt;
    return text;
}

} // namespace

std::optional<qint64> container_int(const ParamValue& value) {
    switch (value.type()) {
    case ParamValue::value_t::boolean:
        // Booleans count as integers, as in Python: true gives 1 and false gives 0.
        return value.get<bool>() ? 1 : 0;
    case ParamValue::value_t::number_integer:
        return value.get<qint64>();
    case ParamValue::value_t::number_unsigned: {
        const auto unsigned_value = value.get<quint64>();
        // Unsigned values above 2^63-1 give no value rather than wrapping round to a negative
        // number.
        if (unsigned_value > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return static_cast<qint64>(unsigned_value);
    }
    case ParamValue::value_t::number_float: {
        // The value is truncated toward zero before the bound check: 2.9 gives 2 and -2.9 gives
        // -2. -2^63 passes because it fits in 64 bits, while 2^63 fails; NaN and the infinities
        // fail isfinite.
        const double truncated = std::trunc(value.get<double>());
        if (!std::isfinite(truncated) || truncated >= INT64_FLOAT_BOUND ||
            truncated < -INT64_FLOAT_BOUND)
            return std::nullopt;
        return static_cast<qint64>(truncated);
    }
    case ParamValue::value_t::string: {
        const std::optional<QString> text = integer_text(value);
        if (!text)
            return std::nullopt;
        bool ok = false;
        // A leading "+" is accepted by toLongLong as well.
        const qint64 parsed = text->toLongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        return parsed;
    }
    default:
        return std::nullopt;
    }
}

// True only when an integer reading exists but overflows. Non-integer text, NaN and infinities
// give false, so callers can tell overflow apart from invalid input.
bool container_int_beyond_64_bits(const ParamValue& value) {
    if (is_big_integer(value))
        return true;
    switch (value.type()) {
    case ParamValue::value_t::number_unsigned:
        return !container_int(value);
    case ParamValue::value_t::number_float:
        // NaN and the infinities also fail container_int, but they are not integers at all, so
        // isfinite keeps them out.
        return std::isfinite(value.get<double>()) && !container_int(value);
    case ParamValue::value_t::string:
        return integer_text(value) && !container_int(value);
    default:
        return false;
    }
}

QString json_text(const ParamValue& value) {
    return QString::fromStdString(write_json(value, -1, true));
}

std::optional<ParamValue> parse_json_text(const QString& text, QString* error) {
    std::string message;
    // The reader fills message on failure; it is copied out only when the caller passed a non-null
    // pointer.
    std::optional<ParamValue> value = read_json(text.toStdString(), &message);
    if (!value && error)
        *error = QString::fromStdString(message);
    return value;
}

QString python_type_name(const ParamValue& value) {
    switch (value.type()) {
    case ParamValue::value_t::null:
        return QStringLiteral("NoneType");
    case ParamValue::value_t::boolean:
        return QStringLiteral("bool");
    case ParamValue::value_t::number_integer:
    case ParamValue::value_t::number_unsigned:
        return QStringLiteral("int");
    case ParamValue::value_t::number_float:
        return QStringLiteral("float");
    case ParamValue::value_t::string:
        return QStringLiteral("str");
    case ParamValue::value_t::array:
        return QStringLiteral("list");
    case ParamValue::value_t::object:
        return QStringLiteral("dict");
    default:
        // Value types not listed above land here: a big integer reports "int", as Python would,
        // and anything else reports "bytes".
        return is_big_integer(value) ? QStringLiteral("int") : QStringLiteral("bytes");
    }
}

} // namespace orvane
