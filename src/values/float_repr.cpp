/*
 * Formats a double the way Python's repr does. The shortest round-trip digits come from
 * std::to_chars in scientific form. The exponent then picks positional or exponent layout. The
 * sign is taken from signbit, so -0.0 gives "-0.0".
 */
#include "values/float_repr.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace orvane {

std::string python_float_repr(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value < 0 ? "-inf" : "inf";

    // The shortest digits that read back to the same double, in scientific form
    // ("d.ddde±XX"); Python then chooses positional or exponent notation by the exponent.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                      std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const size_t e = scientific.find('e');
    std::string digits;
    for (size_t i = 0; i < e; ++i)
        if (scientific[i] != '.')
            digits += scientific[i];
    const int exponent = std::atoi(scientific.c_str() + e + 1);

    std::string out = std::signbit(value) ? "-" : "";
    // Positional layout. For example, 1234.5 gives digits "12345" with exponent 3, so 4 integer
    // digits and "1234.5". 100.0 gives digits "1" with exponent 2, which is padded to "100.0".
    if (exponent >= -4 && exponent < 16) {
        if (exponent >= 0) {
            const size_t integer_digits = static_cast<size_t>(exponent) + 1;
            if (digits.size() <= integer_digits) {
                out += digits + std::string(integer_digits - digits.size(), '0') + ".0";
            } else {
                out += digits.substr(0, integer_digits) + "." + digits.substr(integer_digits);
            }
        } else {
            // A value such as 0.001 has digits "1" and exponent -3, which gives "0." followed by
            // two zeros and the digit: "0.001".
            out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
        }
        return out;
    }
    out += digits.substr(0, 1);
    if (digits.size() > 1)
        out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    const int magnitude = std::abs(exponent);
    // Exponents always have at least two digits, as in "1e+16" and "1e-05".
    if (magnitude < 10)
        out += '0';
    out += std::to_string(magnitude);
    return out;
}

} // namespace orvane
