#pragma once

#include "core/nodes/param_value.h"

#include <QString>
#include <optional>

// Value rules shared by the loop and multithread containers: how their checking setters turn
// whatever a panel, a graph file or the engine hands them into the stored settings.
namespace orvane {

// The integer conversion of the containers: integers, floating-point numbers (truncated toward
// zero), booleans (0 or 1) and text that spells an integer with optional surrounding blanks and
// sign. Anything else, and anything outside the 64-bit range, gives no value.
std::optional<qint64> container_int(const ParamValue& value);
// Whether that conversion gives an integer, but one outside the 64-bit range (a big integer, a
// float of 2^63 or more in size, such text).
bool container_int_beyond_64_bits(const ParamValue& value);

// The JSON text Python's json.dumps(value, ensure_ascii=False) writes: ", " between items,
// ": " after keys, characters outside ASCII as they are.
QString json_text(const ParamValue& value);

// Parses JSON text. On failure returns no value and puts the parser's message in `error`.
std::optional<ParamValue> parse_json_text(const QString& text, QString* error = nullptr);

// The Python type name of a value: "NoneType", "bool", "int", "float", "str", "list", "dict".
QString python_type_name(const ParamValue& value);

} // namespace orvane
