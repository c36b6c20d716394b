#pragma once

#include "values/json_value.h"

#include <QString>
#include <QStringList>

// Reading Python source with Python's own parser. The answers are JSON records so that callers
// never see interpreter types; no operation throws, and a missing interpreter or an unexpected
// failure comes back as {"ok": false, "syntax_error": false, "error": text}.
namespace orvane::python {

using Json = orvane::Json;

// Describes the one top-level function (plain `def` directly in the module) of a source.
//   Parse failure: {"ok": false, "syntax_error": true|false, "error": text}; a syntax error's
//     text is the parser's message with its line, e.g. "invalid syntax (<unknown>, line 2)".
//   Not exactly one definition: {"ok": false, "syntax_error": false, "count": n, "error": ...}.
//   Success: {"ok": true, "count": 1, "func_name", "parameters": [{"name", "annotation",
//     "has_default", "literal", "default"}], "has_return", "return_annotation", "return_type",
//     "docstring"}. "literal" tells whether the default is one of the literal forms (its value
//     is then "default"); otherwise "default" holds the expression's source text.
Json describe_function_source(const QString& source);

// What a safety check looks at, in depth-first visiting order (a node before its children,
// children in the order of the node's fields).
//   Parse failure: as above.
//   Success: {"ok": true, "count": number of top-level `def`s, "events": [...]}, with events
//     ["import", [dotted names]], ["from", module or null, [imported names]],
//     ["expr_call", name] (an expression statement calling a bare name) and
//     ["call", name] (a call of a bare name).
Json safety_events(const QString& source);

// The top-level module names of the source's absolute imports, at module level and inside
// functions ("import a.b" and "from a.b import c" give a), each once in the order found. Empty
// when the source does not parse or no interpreter runs. Read from the syntax tree only.
QStringList imported_modules(const QString& source);

// The interpreter's own repr() of a value (for comparisons in tests and diagnostics); an error
// text in angle brackets when the interpreter is not running.
QString python_repr(const Json& value);

} // namespace orvane::python
