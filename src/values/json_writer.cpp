/*
 * Turns a Json value into text by passing a JsonTextWriter to walk_json, which calls its scalar,
 * open, item, key and close in document order. The writer only appends to the caller's string,
 * choosing separators, line breaks and indentation from the level each call carries. Strings go
 * through append_quoted, which escapes quotes, backslashes and control characters and keeps
 * well-formed UTF-8 bytes as they are. Floats are written by python_float_repr or as
 * NaN/Infinity/-Infinity, and integers of any size as their exact decimal text.
 */
#include "values/json_writer.h"

#include "values/float_repr.h"
#include "values/json_walk.h"
#include "values/utf8.h"

#include <cmath>

namespace orvane {

namespace {

void append_quoted(std::string& out, const std::string& text) {
    static const char HEX[] = "0123456789abcdef";
    out += '"';
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += HEX[c >> 4];
                    out += HEX[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
            }
            ++i;
            continue;
        }
        // Copy a well-formed sequence as it is; anything else becomes U+FFFD.
        const size_t length = utf8_sequence_length(text, i);
        const bool valid = length > 0;
        if (valid) {
            out.append(text, i, length);
            i += length;
        } else {
            // Each bad byte is replaced on its own, so a three-byte sequence cut after two bytes
            // gives two U+FFFD.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    out += '"';
}

class JsonTextWriter {
public:
    // _spaced is forced on whenever indenting, so indented output always has ": " after keys.
    JsonTextWriter(std::string& out, int indent, bool spaced)
        : _out(out), _indent(indent), _spaced(spaced || indent >= 0) {}

    void scalar(const Json& value) {
        switch (value.type()) {
        case Json::value_t::null:
        case Json::value_t::discarded:
            _out += "null";
            return;
        case Json::value_t::boolean:
            _out += value.get<bool>() ? "true" : "false";
            return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            // integer_decimal always returns text for both of these types.
            _out += *integer_decimal(value);
            return;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            if (std::isnan(number))
                _out += "NaN";
            else if (std::isinf(number))
                _out += number < 0 ? "-Infinity" : "Infinity";
            else
                _out += python_float_repr(number);
            return;
        }
        case Json::value_t::string:
            append_quoted(_out, value.get_ref<const std::string&>());
            return;
        case Json::value_t::binary:
            _binary(value);
            return;
        // Objects and arrays never arrive here, because walk_json hands them to open instead.
        default:
            return;
        }
    }
    void open(const Json& container) { _out += container.is_object() ? '{' : '['; }
    void item(bool first, int level) { _separate(first, level); }
    void key(const std::string& name, bool first, int level) {
        _separate(first, level);
        append_quoted(_out, name);
        _out += _spaced ? ": " : ":";
    }
    // An empty container closes on the same line, giving [] or {} even when indenting; otherwise
    // the bracket goes on a new line at the container's own level.
    void close(const Json& container, int level) {
        if (!container.empty())
            _new_line(level);
        _out += container.is_object() ? '}' : ']';
    }

private:
    // When indenting, the comma ends the line and the next element starts on a fresh indented
    // line; one-line output uses "," or, when spaced, ", ".
    void _separate(bool first, int level) {
        if (!first)
            _out += (_spaced && _indent < 0) ? ", " : ",";
        _new_line(level);
    }
    void _new_line(int level) {
        if (_indent < 0)
            return;
        _out += '\n';
        // With indent 4 at level 2 this appends a newline and 8 spaces.
        _out.append(static_cast<size_t>(_indent) * static_cast<size_t>(level), ' ');
    }
    // An integer beyond 64 bits; any other bytes are written as a list of numbers.
    void _binary(const Json& value) {
        if (is_big_integer(value)) {
            _out += *integer_decimal(value);
            return;
        }
        // Plain bytes stay on one line even when indenting, because this separator ignores
        // _indent: [1, 2].
        _out += '[';
        bool first = true;
        for (std::uint8_t byte : value.get_binary()) {
            if (!first)
                _out += _spaced ? ", " : ",";
            first = false;
            _out += std::to_string(byte);
        }
        _out += ']';
    }

    std::string& _out;
    int _indent;
    bool _spaced;
};

} // namespace

std::string write_json(const Json& value, int indent, bool spaced) {
    std::string out;
    JsonTextWriter writer(out, indent, spaced);
    walk_json(value, writer);
    return out;
}

// Applies the same escaping and U+FFFD replacement that write_json gives string values and keys.
std::string json_quoted(const std::string& text) {
    std::string out;
    append_quoted(out, text);
    return out;
}

} // namespace orvane
