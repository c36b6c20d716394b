#pragma once

#include "core/nodes/param_value.h"
#include "values/float_repr.h"

#include <QString>
#include <string>

// The two ways a ParamValue is written as Python text. Every script builder and every console
// message that shows a value uses these, so generated code and messages agree with what Python
// itself would print.
namespace orvane {

// The text that reads back to the same value when it stands in Python code: None, True/False,
// integers of any size, floats as Python's repr writes them (shortest round trip, exponent form
// below 1e-4 and from 1e16 on; the non-finite ones as float('inf'), float('-inf'),
// float('nan'), since the bare names are undefined in code), texts quoted and escaped as repr
// does, lists and maps (map entries in stored order).
QString to_python_literal(const ParamValue& value);
std::string to_python_literal_utf8(const ParamValue& value);

// How a value is shown in messages: a text as it is, without quotes; anything else as Python's
// repr shows it (the literal form, with inf, -inf and nan written bare).
QString to_python_display(const ParamValue& value);


// Python's repr of a text given as UTF-8. Bytes that are not valid UTF-8 are treated as the
// lone surrogates U+DC80..U+DCFF (Python's surrogateescape), so they come out as \udcXX escapes.
std::string python_string_repr(const std::string& utf8);

} // namespace orvane
