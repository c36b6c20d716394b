#pragma once

#include "values/json_value.h"

#include <QString>
#include <memory>

// Definition-time evaluation of node source and the local call of the resulting function.
namespace orvane::python {

using Json = orvane::Json;

// A failure raised by Python code: the exception's class name, its message and its trace.
struct PythonFailure {
    QString kind;
    QString message;
    QString trace;
};

// The outcome of calling a function: its return value, or its failure.
struct CallOutcome {
    bool ok = false;
    Json value; // tuples and sets as lists; a part without a JSON form as its str() text
    PythonFailure failure;
};

// A function evaluated inside the editor, kept alive by the bridge until the last copy of this
// handle is gone. An empty handle calls nothing.
class PythonFunction {
public:
    PythonFunction() = default;
    bool is_valid() const { return static_cast<bool>(_handle); }

    // Calls the function with keyword arguments (a JSON object, names to values). Printed text
    // reaches the print callback. Never throws.
    CallOutcome call(const Json& keyword_arguments) const;

    struct Handle;

private:
    friend struct EvaluationAccess;
    std::shared_ptr<const Handle> _handle;
};

enum class EvaluationStatus {
    Ok,          // the name is bound to something callable
    Failed,      // running the source raised (top-level statement, import, default, annotation)
    Unbound,     // the function's name is not bound after running the source
    NotCallable, // the name is bound to something that cannot be called
    Unavailable, // no interpreter is running
};

struct DefinitionEvaluation {
    EvaluationStatus status = EvaluationStatus::Unavailable;
    PythonFailure failure;   // set unless status is Ok; failure.message is the failure's text
    PythonFunction function; // set when status is Ok
    // The defaults of the evaluated callable, parameter name → value. A value without a JSON
    // form (tuples and sets become lists) is given as its repr() text.
    Json defaults = Json::object();

    bool ok() const { return status == EvaluationStatus::Ok; }
};

// Runs the whole source as a module in a fresh namespace that holds only the built-ins and
// looks up func_name. Nothing of the program changes; the namespace lives on only through the
// returned function. Never throws.
DefinitionEvaluation evaluate_definition(const QString& source, const QString& func_name);

} // namespace orvane::python
