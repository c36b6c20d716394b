#include "core/engine/python_json.h"

#include <cmath>
#include <limits>
#include <string>

namespace orvane {

namespace {

// Texts that stand in for the non-finite floats while the strict reader runs. Only a node that
// returned one of these exact strings could be mistaken for such a float.
const std::string NAN_MARK = std::string("\x01orvane:NaN\x01");
const std::string POS_INF_MARK = std::string("\x01orvane:+inf\x01");
const std::string NEG_INF_MARK = std::string("\x01orvane:-inf\x01");

std::string quoted_escape(const std::string& mark) {
    // "\x01" inside a JSON string must be written as \u0001.
    std::string out = "\"";
    for (char c : mark)
        out += (c == '\x01') ? std::string("\\u0001") : std::string(1, c);
    return out + "\"";
}

// Replaces the bare words NaN, Infinity and -Infinity outside strings; nullopt when there are
// none, so ordinary text is parsed as it is.
std::optional<std::string> replace_non_finite(const std::string& text) {
    std::string out;
    bool changed = false;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            out += c;
            if (c == '\\' && i + 1 < text.size())
                out += text[++i];
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
            out += c;
        } else if (text.compare(i, 3, "NaN") == 0) {
            out += quoted_escape(NAN_MARK);
            i += 2;
            changed = true;
        } else if (text.compare(i, 8, "Infinity") == 0) {
            out += quoted_escape(POS_INF_MARK);
            i += 7;
            changed = true;
        } else if (text.compare(i, 9, "-Infinity") == 0) {
            out += quoted_escape(NEG_INF_MARK);
            i += 8;
            changed = true;
        } else {
            out += c;
        }
    }
    return changed ? std::optional<std::string>(out) : std::nullopt;
}

void restore_non_finite(ParamValue& value) {
    if (value.is_string()) {
        const std::string& s = value.get_ref<const std::string&>();
        if (s == NAN_MARK)
            value = std::numeric_limits<double>::quiet_NaN();
        else if (s == POS_INF_MARK)
            value = std::numeric_limits<double>::infinity();
        else if (s == NEG_INF_MARK)
            value = -std::numeric_limits<double>::infinity();
    } else if (value.is_structured()) {
        for (auto& element : value)
            restore_non_finite(element);
    }
}

} // namespace

std::optional<ParamValue> parse_python_json(const QString& text, QString* error) {
    const std::string utf8 = text.toStdString();
    try {
        return ParamValue::parse(utf8);
    } catch (const ParamValue::parse_error& e) {
        if (const std::optional<std::string> replaced = replace_non_finite(utf8)) {
            try {
                ParamValue value = ParamValue::parse(*replaced);
                restore_non_finite(value);
                return value;
            } catch (const ParamValue::parse_error&) {
            }
        }
        if (error)
            *error = QString::fromUtf8(e.what());
        return std::nullopt;
    }
}

} // namespace orvane
