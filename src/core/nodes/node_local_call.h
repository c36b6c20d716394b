#pragma once

#include "core/nodes/node_function.h"
#include "core/nodes/param_value.h"

#include <QString>

// The local call: running one node function inside the editor, outside any generated script,
// with keyword arguments and without a time-out. Text the function prints reaches the program's
// printing path. Safe to call from any thread.
namespace orvane {

struct LocalCallOutcome {
    bool ok = false;
    ParamValue value; // the return value: tuples and sets as lists, parts with no JSON form as
                      // their str() text
    QString kind;     // on failure: the exception class name ("TypeError", "ValueError", ...)
    QString message;  // on failure: the exception's message
    QString trace;    // on failure: Python's traceback text

    // A missing, surplus or wrongly typed argument, or an operation on a wrong type.
    bool is_type_error() const { return !ok && kind == QLatin1String("TypeError"); }
};

// Calls `func_name` as defined by `source` with `keyword_arguments` (a map of parameter name to
// value). The source is evaluated once per distinct text and kept for later calls; a failing
// evaluation is the call's failure.
LocalCallOutcome local_call(const QString& source, const QString& func_name,
                            const ParamValue& keyword_arguments);

// The same for a catalogue entry, from its source and function name.
LocalCallOutcome local_call(const NodeFunction& function, const ParamValue& keyword_arguments);

} // namespace orvane
