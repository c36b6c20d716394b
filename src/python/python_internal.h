#pragma once

#include "values/json_value.h"

// Internal to src/python: interpreter types and value conversions. Nothing outside this folder
// includes this header.

#include <pybind11/pybind11.h>

#include <QString>
#include <optional>

namespace orvane::python::internal {

namespace py = pybind11;
using Json = orvane::Json;

extern const char* const HELPER_MODULE_SOURCE;

// The helper module's namespace (a borrowed reference; valid while is_started()).
py::handle helper();

// Texts: QString ↔ str keeps lone surrogates; str → UTF-8 writes them as backslash escapes.
py::object to_py_str(const QString& text);
QString to_qstring(py::handle text);
std::string to_utf8(py::handle text);

// JSON → Python (strings that are not valid UTF-8 decode with surrogateescape).
py::object to_python(const Json& value);

// Python → JSON. Tuples, sets and frozensets become lists; dict keys follow json.dumps (str,
// int, float, bool, None). strict_json gives nothing when any part has no JSON form;
// lenient_json replaces every such part by its str() text.
std::optional<Json> strict_json(py::handle value);
Json lenient_json(py::handle value);

// str() and repr() that never fail.
QString safe_str(py::handle value);
QString safe_repr(py::handle value);

// The exception being handled, as kind and message (consumes the Python error indicator).
void fetch_failure(QString& kind, QString& message);

// The text of a caught Python exception: its message, or its kind when the message is empty.
QString failure_text(py::error_already_set& failure);

} // namespace orvane::python::internal
