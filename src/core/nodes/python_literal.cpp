/*
 * Writes ParamValues as Python text. LiteralWriter renders each scalar and the brackets,
 * separators and keys that walk_json asks for, in code mode (non-finite floats as float() calls)
 * or display mode (bare). Strings go through python_string_repr, which decodes UTF-8 into code
 * points, mapping bad bytes the surrogateescape way, then picks quotes and escapes as Python's
 * repr does. to_python_display returns a string value unquoted and converts every result to
 * QString keeping a leading U+FEFF.
 */
#include "core/nodes/python_literal.h"

#include "core/nodes/python_printable.h"
#include "values/json_walk.h"
#include "values/utf8.h"

#include <QStringDecoder>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace orvane {

namespace {

// Strict UTF-8 decoding; every byte that does not start a valid sequence becomes U+DC00+byte,
// the way Python's surrogateescape error handler reads it.
std::vector<char32_t> decode_utf8(const std::string& text) {
    // Indexed by sequence length, it keeps the payload bits of the lead byte: bytes C3 A9 give
    // (0xC3 & 0x1F) << 6 | (0xA9 & 0x3F) = 0xE9.
    static constexpr unsigned char LEAD_MASK[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    std::vector<char32_t> out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = utf8_sequence_length(text, i);
        if (length == 0) {
            // A byte such as 0xFF becomes U+DCFF, and decoding resumes at the next byte.
            out.push_back(0xDC00 + lead);
            ++i;
            continue;
        }
        char32_t cp = lead & LEAD_MASK[length];
        for (size_t k = 1; k < length; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(cp);
        i += length;
    }
    return out;
}

void append_hex(std::string& out, char32_t value, int digits) {
    static const char HEX[] = "0123456789abcdef";
    // Most significant digit first: value 0x1F with 2 digits gives 1f.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += HEX[(value >> shift) & 0xF];
}

std::string bytes_repr(const std::vector<std::uint8_t>& bytes) {
    bool has_single = false;
    bool has_double = false;
    for (std::uint8_t b : bytes) {
        has_single = has_single || b == '\'';
        has_double = has_double || b == '"';
    }
    // Double quotes only when the bytes contain a single quote and no double quote, as Python
    // chooses; only the chosen quote then needs a backslash.
    const char quote = (has_single && !has_double) ? '"' : '\'';
    std::string out = "b";
    out += quote;
    for (std::uint8_t b : bytes) {
        if (b == quote || b == '\\') {
            out += '\\';
            out += static_cast<char>(b);
        } else if (b == '\t') {
            out += "\\t";
        } else if (b == '\n') {
            out += "\\n";
        } else if (b == '\r') {
            out += "\\r";
        } else if (b < 0x20 || b >= 0x7F) {
            out += "\\x";
            append_hex(out, b, 2);
        } else {
            out += static_cast<char>(b);
        }
    }
    out += quote;
    return out;
}

// Writes Python literals through the iterative walk, so a deeply nested value needs no deeper
// C stack than a flat one.
class LiteralWriter {
public:
    // In code, inf, -inf and nan are names nobody defined: they are written as float() calls.
    // Messages show them as Python's repr does.
    LiteralWriter(std::string& out, bool code) : _out(out), _code(code) {}

    void scalar(const ParamValue& value) {
        switch (value.type()) {
        case ParamValue::value_t::null:
        case ParamValue::value_t::discarded:
            _out += "None";
            return;
        case ParamValue::value_t::boolean:
            _out += value.get<bool>() ? "True" : "False";
            return;
        case ParamValue::value_t::number_integer:
        case ParamValue::value_t::number_unsigned:
            _out += *integer_decimal(value);
            return;
        case ParamValue::value_t::number_float: {
            const double number = value.get<double>();
            if (_code && !std::isfinite(number))
                _out += "float('" + python_float_repr(number) + "')";
            else
                _out += python_float_repr(number);
            return;
        }
        case ParamValue::value_t::string:
            _out += python_string_repr(value.get_ref<const std::string&>());
            return;
        case ParamValue::value_t::binary:
            _out +=
                is_big_integer(value) ? *integer_decimal(value) : bytes_repr(value.get_binary());
            return;
        // Any other type writes nothing here.
        default:
            return;
        }
    }
    void open(const ParamValue& container) { _out += container.is_object() ? '{' : '['; }
    // Every item or key after the first is preceded by a comma separator.
    void item(bool first, int) {
        if (!first)
            _out += ", ";
    }
    void key(const std::string& name, bool first, int) {
        if (!first)
            _out += ", ";
        _out += python_string_repr(name);
        _out += ": ";
    }
    void close(const ParamValue& container, int) { _out += container.is_object() ? '}' : ']'; }

private:
    std::string& _out;
    bool _code;
};

} // namespace

std::string python_string_repr(const std::string& utf8) {
    const std::vector<char32_t> text = decode_utf8(utf8);
    bool has_single = false;
    bool has_double = false;
    for (char32_t c : text) {
        has_single = has_single || c == U'\'';
        has_double = has_double || c == U'"';
    }
    // Same quote rule as bytes_repr, applied to code points.
    const char32_t quote = (has_single && !has_double) ? U'"' : U'\'';

    std::string out;
    out.reserve(utf8.size() + 2);
    append_utf8(out, quote);
    for (char32_t c : text) {
        if (c == quote || c == U'\\') {
            out += '\\';
            append_utf8(out, c);
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            append_hex(out, c, 2);
        } else if (c < 0x7F) {
            out += static_cast<char>(c);
        } else if (is_python_printable(c)) {
            append_utf8(out, c);
        } else if (c <= 0xFF) {
            out += "\\x";
            append_hex(out, c, 2);
        } else if (c <= 0xFFFF) {
            out += "\\u";
            append_hex(out, c, 4);
        } else {
            out += "\\U";
            append_hex(out, c, 8);
        }
    }
    append_utf8(out, quote);
    return out;
}

std::string to_python_literal_utf8(const ParamValue& value) {
    std::string out;
    // true selects code mode, so inf is written float('inf').
    LiteralWriter writer(out, true);
    walk_json(value, writer);
    return out;
}

QString to_python_literal(const ParamValue& value) {
    return QString::fromStdString(to_python_literal_utf8(value));
}

namespace {

QString text_from_utf8(std::string_view utf8) {
    // Qt's plain UTF-8 conversion drops a byte order mark at the start of the bytes; in a value
    // U+FEFF is a character like any other.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), qsizetype(utf8.size())));
}

} // namespace

QString to_python_display(const ParamValue& value) {
    if (value.is_string())
        return text_from_utf8(value.get_ref<const std::string&>());
    std::string out;
    // false selects display mode: nested strings are still quoted and non-finite floats are bare,
    // as in [inf, 'a'].
    LiteralWriter writer(out, false);
    walk_json(value, writer);
    return text_from_utf8(out);
}

} // namespace orvane
