/*
 * Parses JSON text into a Json value with the rules and messages of Python's json module. It
 * accepts NaN and ±Infinity and splits integers from floats, and its errors end in a "line L
 * column C (char N)" suffix. read_json builds a JsonReader over the text, and read() turns thrown
 * exceptions into error messages. _read_document skips a byte order mark and rejects trailing
 * text. _read_value handles nesting with an explicit stack of OpenContainer rather than recursion,
 * so depth is limited only by MAX_VALUE_DEPTH. Every failure goes through _fail, which records
 * _error and returns nullopt.
 */
#include "values/json_reader.h"

#include "values/utf8.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace orvane {

namespace {

// A container being read: the value, and for a map the key whose value comes next.
struct OpenContainer {
    Json value;
    // Used only for maps. _read_key fills it before each member's value is read, and _store_member
    // moves it out when that value is stored.
    std::string key;
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : _text(text) {}

    // Ordinary failures set *error inside _read_document. The assignment below runs only after an
    // exception, reported at whatever position reading had reached.
    std::optional<Json> read(std::string* error) {
        try {
            return _read_document(error);
        } catch (const std::bad_alloc&) {
            _fail("Out of memory", _pos);
        } catch (const std::exception& e) {
            _fail(e.what(), _pos);
        }
        if (error)
            *error = _error;
        return std::nullopt;
    }

private:
    std::optional<Json> _read_document(std::string* error) {
        // A byte order mark is tolerated at the start of a file.
        if (_text.substr(0, 3) == "\xEF\xBB\xBF")
            _pos = 3;
        std::optional<Json> value = _read_value();
        if (value) {
            _skip_space();
            if (_pos < _text.size()) {
                _fail("Extra data", _pos);
                value.reset();
            }
        }
        if (!value && error)
            *error = _error;
        return value;
    }

    // Each pass of the outer loop reads the start of one value. Scalars and empty containers
    // finish at once and drop into the hand-off loop below. A non-empty container is pushed onto
    // the stack, and the loop continues with its first element.
    std::optional<Json> _read_value() {
        std::vector<OpenContainer> open;
        while (true) {
            _skip_space();
            if (_pos >= _text.size())
                return _fail("Expecting value", _pos);
            Json value;
            const char c = _text[_pos];
            if (c == '[' || c == '{') {
                // The check counts containers already open, so once MAX_VALUE_DEPTH are open, the
                // next '[' or '{' fails.
                if (static_cast<int>(open.size()) >= MAX_VALUE_DEPTH)
                    return _fail(
                        "Nesting deeper than " + std::to_string(MAX_VALUE_DEPTH) + " levels", _pos);
                ++_pos;
                _skip_space();
                const bool is_map = c == '{';
                const char closing = is_map ? '}' : ']';
                // An empty container is complete here and is handed to its parent like a scalar.
                // Without this check, "[]" would push a container and then fail on ']' with
                // "Expecting value".
                if (_pos < _text.size() && _text[_pos] == closing) {
                    ++_pos;
                    value = is_map ? Json::object() : Json::array();
                } else {
                    open.push_back({is_map ? Json::object() : Json::array(), {}});
                    // A map's first key is read right away, so the next pass reads that member's
                    // value.
                    if (is_map && !_read_key(open.back().key))
                        return std::nullopt;
                    continue;
                }
            } else if (!_read_scalar(value)) {
                return std::nullopt;
            }

            // Hand finished values to their containers; close every container that ends here.
            while (true) {
                if (open.empty())
                    return value;
                OpenContainer& parent = open.back();
                if (parent.value.is_array())
                    parent.value.get_ref<Json::array_t&>().push_back(std::move(value));
                else
                    _store_member(parent.value.get_ref<Json::object_t&>(), std::move(parent.key),
                                  std::move(value));
                _skip_space();
                const bool is_map = parent.value.is_object();
                // After a comma, a map reads its next key before the next value. A trailing comma
                // fails on the next pass: "[1,]" gives "Expecting value", and {"a":1,} fails in
                // _read_key.
                if (_pos < _text.size() && _text[_pos] == ',') {
                    ++_pos;
                    if (is_map && !_read_key(parent.key))
                        return std::nullopt;
                    break;
                }
                if (_pos < _text.size() && _text[_pos] == (is_map ? '}' : ']')) {
                    ++_pos;
                    // The container is moved out before pop_back, because pop_back invalidates the
                    // parent reference.
                    value = std::move(parent.value);
                    open.pop_back();
                    continue;
                }
                return _fail("Expecting ',' delimiter", _pos);
            }
        }
    }

    // Python keeps the last value of a repeated key, at the place of its first appearance.
    static void _store_member(Json::object_t& map, std::string&& key, Json&& value) {
        auto [it, inserted] = map.emplace(std::move(key), std::move(value));
        if (!inserted)
            it->second = std::move(value);
    }

    // Called with the position just after '{' or ','. It leaves _pos just past the ':'. The key is
    // cleared first because the previous key was moved out and _read_string appends to it.
    bool _read_key(std::string& key) {
        _skip_space();
        if (_pos >= _text.size() || _text[_pos] != '"') {
            _fail("Expecting property name enclosed in double quotes", _pos);
            return false;
        }
        key.clear();
        if (!_read_string(key))
            return false;
        _skip_space();
        if (_pos >= _text.size() || _text[_pos] != ':') {
            _fail("Expecting ':' delimiter", _pos);
            return false;
        }
        ++_pos;
        return true;
    }

    bool _read_scalar(Json& value) {
        // _read_value has already checked that _pos is in range. The words are tried before the
        // number branch, so "-Infinity" is taken before '-' can start a number.
        const char c = _text[_pos];
        if (c == '"') {
            std::string text;
            if (!_read_string(text))
                return false;
            value = std::move(text);
            return true;
        }
        if (_word("null"))
            value = nullptr;
        else if (_word("true"))
            value = true;
        else if (_word("false"))
            value = false;
        else if (_word("NaN"))
            value = std::numeric_limits<double>::quiet_NaN();
        else if (_word("Infinity"))
            value = std::numeric_limits<double>::infinity();
        else if (_word("-Infinity"))
            value = -std::numeric_limits<double>::infinity();
        else if (c == '-' || (c >= '0' && c <= '9'))
            return _read_number(value);
        else {
            _fail("Expecting value", _pos);
            return false;
        }
        return true;
    }

    // Matches a prefix only. "nullx" reads null, and the 'x' then fails later as a missing
    // delimiter or as extra data.
    bool _word(std::string_view word) {
        if (_text.substr(_pos, word.size()) != word)
            return false;
        _pos += word.size();
        return true;
    }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][-+]?[0-9]+)?, as Python's json reads numbers.
    bool _read_number(Json& value) {
        // The fraction needs a digit after the '.', and the exponent needs a digit after its sign.
        // Otherwise those characters are left unread: "1." reads 1 and then fails on '.'. A
        // leading 0 ends the integer part, so "012" reads 0 and then fails on "12".
        const size_t start = _pos;
        size_t i = _pos;
        if (i < _text.size() && _text[i] == '-')
            ++i;
        if (i >= _text.size() || !_is_digit(_text[i])) {
            _fail("Expecting value", start);
            return false;
        }
        if (_text[i] == '0')
            ++i;
        else
            while (i < _text.size() && _is_digit(_text[i]))
                ++i;
        const size_t integer_end = i;
        bool is_float = false;
        if (i + 1 < _text.size() && _text[i] == '.' && _is_digit(_text[i + 1])) {
            is_float = true;
            i += 2;
            while (i < _text.size() && _is_digit(_text[i]))
                ++i;
        }
        if (i < _text.size() && (_text[i] == 'e' || _text[i] == 'E')) {
            size_t j = i + 1;
            if (j < _text.size() && (_text[j] == '+' || _text[j] == '-'))
                ++j;
            if (j < _text.size() && _is_digit(_text[j])) {
                is_float = true;
                i = j;
                while (i < _text.size() && _is_digit(_text[i]))
                    ++i;
            }
        }
        _pos = i;
        const std::string_view number = _text.substr(start, i - start);
        // Without a fraction or exponent digits, the number ends at integer_end and is read as an
        // integer.
        if (!is_float) {
            value = *integer_from_decimal(_text.substr(start, integer_end - start));
            return true;
        }
        value = _float_value(number);
        return true;
    }

    // Python's float(): out of range means inf (or -inf) above and a signed zero below.
    static double _float_value(std::string_view number) {
        // When from_chars reports out of range, the result is worked out from the power of ten of
        // the first nonzero digit plus the exponent. "1e400" gives 0 + 400 > 0, so inf. "1e-400"
        // gives 0 - 400, so 0.0. "-0.5e310" has its first nonzero digit at power -1, so -1 + 310 >
        // 0 and the result is -inf.
        double result = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), result);
        if (error == std::errc())
            return result;
        const bool negative = number.front() == '-';
        // Out of range: the power of ten of the first significant digit plus the exponent tells
        // overflow from underflow.
        const size_t exponent_at = number.find_first_of("eE");
        const std::string_view mantissa =
            number.substr(negative ? 1 : 0, exponent_at - (negative ? 1 : 0));
        const size_t point = mantissa.find('.');
        const long long digits_before_point =
            static_cast<long long>(point == std::string_view::npos ? mantissa.size() : point);
        long long digit_index = 0;
        std::optional<long long> first_power;
        for (char c : mantissa) {
            if (c == '.')
                continue;
            if (c != '0' && !first_power)
                first_power = digits_before_point - 1 - digit_index;
            ++digit_index;
        }
        long long exponent = 0;
        if (exponent_at != std::string_view::npos) {
            size_t k = exponent_at + 1;
            const bool exponent_negative = number[k] == '-';
            if (number[k] == '-' || number[k] == '+')
                ++k;
            for (; k < number.size(); ++k)
                exponent = std::min<long long>(exponent * 10 + (number[k] - '0'), 1LL << 40);
            if (exponent_negative)
                exponent = -exponent;
        }
        // With no nonzero digit, first_power stays empty and the result is a zero of the number's
        // sign.
        const double magnitude = (first_power && *first_power + exponent > 0)
                                     ? std::numeric_limits<double>::infinity()
                                     : 0.0;
        return negative ? -magnitude : magnitude;
    }

    // Starts at the opening quote, whose position is kept for the unterminated-string message.
    // Bytes of 0x80 and above are copied only as whole sequences for which utf8_sequence_length
    // gives a nonzero length.
    bool _read_string(std::string& out) {
        const size_t start = _pos;
        ++_pos; // the opening quote
        while (true) {
            if (_pos >= _text.size()) {
                _fail("Unterminated string starting at", start);
                return false;
            }
            const auto c = static_cast<unsigned char>(_text[_pos]);
            if (c == '"') {
                ++_pos;
                return true;
            }
            if (c == '\\') {
                if (!_read_escape(out))
                    return false;
                continue;
            }
            if (c < 0x20) {
                _fail("Invalid control character at", _pos);
                return false;
            }
            if (c < 0x80) {
                out += static_cast<char>(c);
                ++_pos;
                continue;
            }
            const size_t length = utf8_sequence_length(_text, _pos);
            if (length == 0) {
                _fail("Invalid UTF-8 byte in string at", _pos);
                return false;
            }
            out.append(_text.substr(_pos, length));
            _pos += length;
        }
    }

    // Called with _pos at the backslash. Errors are reported at the backslash.
    bool _read_escape(std::string& out) {
        const size_t start = _pos;
        if (_pos + 1 >= _text.size()) {
            _fail("Unterminated string starting at", start);
            return false;
        }
        const char c = _text[_pos + 1];
        _pos += 2;
        switch (c) {
        case '"':
            out += '"';
            return true;
        case '\\':
            out += '\\';
            return true;
        case '/':
            out += '/';
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u':
            break;
        default:
            _fail("Invalid \\escape", start);
            return false;
        }
        std::optional<char32_t> unit = _hex4(_pos);
        if (!unit) {
            _fail("Invalid \\uXXXX escape", start);
            return false;
        }
        _pos += 4;
        char32_t code_point = *unit;
        if (code_point >= 0xD800 && code_point <= 0xDBFF && _text.substr(_pos, 2) == "\\u") {
            const std::optional<char32_t> low = _hex4(_pos + 2);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                code_point = 0x10000 + ((code_point - 0xD800) << 10) + (*low - 0xDC00);
                _pos += 6;
            }
        }
        // A lone surrogate has no UTF-8 form; it is kept as the replacement character.
        if (code_point >= 0xD800 && code_point <= 0xDFFF)
            code_point = 0xFFFD;
        append_utf8(out, code_point);
        return true;
    }

    // Reads exactly four hex digits of either case, starting at `at`. It returns nullopt if fewer
    // than four characters remain or one of them is not a hex digit.
    std::optional<char32_t> _hex4(size_t at) const {
        if (at + 4 > _text.size())
            return std::nullopt;
        char32_t value = 0;
        for (size_t i = at; i < at + 4; ++i) {
            const char c = _text[i];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<char32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<char32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<char32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    static bool _is_digit(char c) { return c >= '0' && c <= '9'; }

    // Only space, tab, newline and carriage return are skipped, which are JSON's four whitespace
    // characters.
    void _skip_space() {
        while (_pos < _text.size() && (_text[_pos] == ' ' || _text[_pos] == '\t' ||
                                       _text[_pos] == '\n' || _text[_pos] == '\r'))
            ++_pos;
    }

    // Records the message with Python's position suffix; lines and columns count characters.
    std::nullopt_t _fail(const std::string& message, size_t at) {
        at = std::min(at, _text.size());
        size_t line = 1;
        size_t column = 1;
        size_t characters = 0;
        for (size_t i = 0; i < at; ++i) {
            const auto b = static_cast<unsigned char>(_text[i]);
            if ((b & 0xC0) == 0x80)
                continue;
            ++characters;
            if (b == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        _error = message + ": line " + std::to_string(line) + " column " + std::to_string(column) +
                 " (char " + std::to_string(characters) + ")";
        return std::nullopt;
    }

    std::string_view _text;
    size_t _pos = 0;
    std::string _error;
};

} // namespace

// Each call uses a fresh reader. *error is written only when reading fails.
std::optional<Json> read_json(std::string_view text, std::string* error) {
    return JsonReader(text).read(error);
}

} // namespace orvane
