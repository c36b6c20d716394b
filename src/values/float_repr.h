#pragma once

#include <string>

namespace orvane {

// Python's repr of a double: the shortest digits that read back to the same value, positional
// from 1e-4 up to 1e16 and in exponent form outside, "inf", "-inf" and "nan".
std::string python_float_repr(double value);

} // namespace orvane
