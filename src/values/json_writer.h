#pragma once

#include "values/json_value.h"

#include <string>

// Writes JSON text as Python's json module writes it, so the program's files read back the same
// in Python: floats in Python's repr, NaN/Infinity/-Infinity for the non-finite ones, integers
// of any size exactly, non-ASCII characters as they are (invalid UTF-8 becomes U+FFFD).
// Never recurses per nesting level.
namespace orvane {

// With `indent` < 0 one line: compact ("[1,2]", "{"a":1}") or, when `spaced`, json.dumps'
// default ("[1, 2]", "{"a": 1}"). Otherwise one member per line, indented by `indent` spaces per
// level, with ": " after keys (the json.dumps(indent=n) layout).
std::string write_json(const Json& value, int indent = -1, bool spaced = false);

// A text as a JSON string literal, quotes included.
std::string json_quoted(const std::string& text);

} // namespace orvane
