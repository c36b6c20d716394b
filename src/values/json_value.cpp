/*
 * Converts between decimal integer text and the program's JSON integers. Text becomes a signed
 * 64-bit integer when it fits, then an unsigned one, and otherwise a binary value holding the
 * normalised decimal digits under BIG_INTEGER_SUBTYPE. The other helpers recognise that form and
 * turn any integer back into its decimal text.
 */
#include "values/json_value.h"

#include <charconv>
#include <limits>

namespace orvane {

std::optional<Json> integer_from_decimal(std::string_view decimal) {
    bool negative = false;
    size_t start = 0;
    if (!decimal.empty() && (decimal[0] == '-' || decimal[0] == '+')) {
        negative = decimal[0] == '-';
        start = 1;
    }
    // A lone sign or empty text has no digits and is refused.
    if (start == decimal.size())
        return std::nullopt;
    for (size_t i = start; i < decimal.size(); ++i)
        if (decimal[i] < '0' || decimal[i] > '9')
            return std::nullopt;
    // Leading zeros are dropped but the last digit is kept, so "007" gives "7" and "000" gives
    // "0"; the stored big-integer text therefore never starts with a zero.
    while (start + 1 < decimal.size() && decimal[start] == '0')
        ++start;
    const std::string_view digits = decimal.substr(start);
    // "-0" and "+0" both land here and give plain 0.
    if (digits == "0")
        return Json(std::int64_t{0});

    // A '+' sign is not kept, because std::from_chars accepts only '-'.
    const std::string signed_digits = (negative ? "-" : "") + std::string(digits);
    const char* first = signed_digits.data();
    const char* last = first + signed_digits.size();
    std::int64_t small = 0;
    if (auto [end, error] = std::from_chars(first, last, small);
        error == std::errc() && end == last)
        return Json(small);
    // Only non-negative text can still fit uint64: 18446744073709551615 does, while
    // 18446744073709551616 and -9223372036854775809 fall through to the big form.
    if (!negative) {
        std::uint64_t large = 0;
        if (auto [end, error] = std::from_chars(first, last, large);
            error == std::errc() && end == last)
            return Json(large);
    }
    return Json::binary(std::vector<std::uint8_t>(signed_digits.begin(), signed_digits.end()),
                        BIG_INTEGER_SUBTYPE);
}

bool is_big_integer(const Json& value) {
    if (!value.is_binary())
        return false;
    const Json::binary_t& bytes = value.get_binary();
    return bytes.has_subtype() && bytes.subtype() == BIG_INTEGER_SUBTYPE;
}

bool is_any_integer(const Json& value) {
    return value.is_number_integer() || is_big_integer(value);
}

std::optional<std::string> integer_decimal(const Json& value) {
    // Unsigned is tested first because nlohmann's is_number_integer is also true for unsigned
    // values, and reading one above INT64_MAX as int64 would give the wrong number.
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    if (is_big_integer(value)) {
        const Json::binary_t& bytes = value.get_binary();
        return std::string(bytes.begin(), bytes.end());
    }
    return std::nullopt;
}

} // namespace orvane
