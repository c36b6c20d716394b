/*
 * Connects C++ function handles to the helper module's function registry. evaluate_definition asks
 * the helper to run node source, and on success wraps the returned registry id in a
 * PythonFunction. Copies of that PythonFunction share one Handle, which asks the helper to release
 * the id once the last copy is destroyed. PythonFunction::call sends the id and keyword arguments
 * to the helper's call. It then turns the (True, value) or (False, kind, message, trace) tuple
 * into a CallOutcome. Both entry points take the interpreter lock themselves, and every C++ or
 * Python exception becomes a PythonFailure.
 */
#include "python/python_function.h"

#include "python/python_internal.h"
#include "python/python_runtime.h"

namespace orvane::python {

using namespace internal;

// Owns one entry of the bridge's function registry; the entry goes when the last handle does.
struct PythonFunction::Handle {
    // The key under which the helper's registry holds the function object until release is called
    // with it.
    long long id = 0;

    ~Handle() {
        // Plain C API: this may run while the process exits, after other statics are gone.
        if (!is_started() || !Py_IsInitialized() || _Py_IsFinalizing())
            return;
        // Uses the raw GIL-state API because the last copy may be dropped on any thread; an error
        // from a missing or failing release is cleared so none stays pending.
        const PyGILState_STATE state = PyGILState_Ensure();
        PyObject* release = PyDict_GetItemString(helper().ptr(), "release");
        PyObject* result = release != nullptr ? PyObject_CallFunction(release, "L", id) : nullptr;
        Py_XDECREF(result);
        PyErr_Clear();
        PyGILState_Release(state);
    }
};

// Builds and reads a Handle through PythonFunction's friend declaration; make wraps an id in a new
// shared Handle, so every copy of the function shares one release.
struct EvaluationAccess {
    static PythonFunction make(long long id) {
        PythonFunction function;
        auto handle = std::make_shared<PythonFunction::Handle>();
        handle->id = id;
        function._handle = std::move(handle);
        return function;
    }
    static long long id(const PythonFunction& function) { return function._handle->id; }
};

namespace {

// restore() makes the exception the current Python error again so fetch_failure can read and
// consume it; the trace stays empty.
PythonFailure failure_from(py::error_already_set& error) {
    PythonFailure failure;
    error.restore();
    fetch_failure(failure.kind, failure.message);
    return failure;
}

PythonFailure failure_from(const std::exception& error) {
    return PythonFailure{QStringLiteral("RuntimeError"), QString::fromUtf8(error.what()), {}};
}

QString text_item(const py::handle& record, const char* key) {
    py::object value = record[key];
    return to_qstring(value);
}

} // namespace

CallOutcome PythonFunction::call(const Json& keyword_arguments) const {
    CallOutcome outcome;
    if (!_handle) {
        outcome.failure = {QStringLiteral("RuntimeError"), QStringLiteral("没有可调用的函数"), {}};
        return outcome;
    }
    if (!is_started()) {
        outcome.failure = {QStringLiteral("RuntimeError"), not_started_text(), {}};
        return outcome;
    }
    py::gil_scoped_acquire gil;
    try {
        // Anything other than a JSON object is replaced by an empty object, so the function is
        // called with no arguments instead of failing on ** unpacking.
        const Json arguments = keyword_arguments.is_object() ? keyword_arguments : Json::object();
        py::tuple answer = helper()["call"](EvaluationAccess::id(*this), to_python(arguments));
        // The helper also answers False when the id was already released, with kind LookupError.
        if (answer[0].cast<bool>()) {
            outcome.ok = true;
            outcome.value = lenient_json(answer[1]);
        } else {
            outcome.failure = {to_qstring(answer[1]), to_qstring(answer[2]), to_qstring(answer[3])};
        }
    } catch (py::error_already_set& error) {
        outcome.failure = failure_from(error);
    } catch (const std::exception& error) {
        outcome.failure = failure_from(error);
    }
    return outcome;
}

DefinitionEvaluation evaluate_definition(const QString& source, const QString& func_name) {
    DefinitionEvaluation evaluation;
    if (!is_started()) {
        evaluation.failure = {QStringLiteral("RuntimeError"), not_started_text(), {}};
        return evaluation;
    }
    py::gil_scoped_acquire gil;
    try {
        py::dict answer = helper()["evaluate_definition"](to_py_str(source), to_py_str(func_name));
        const std::string status = to_utf8(answer["status"]);
        if (status == "ok") {
            evaluation.status = EvaluationStatus::Ok;
            evaluation.function = EvaluationAccess::make(answer["id"].cast<long long>());
            py::dict defaults = answer["defaults"];
            // Each default from inspect.signature is converted strictly; a tuple (1, 2) becomes
            // [1, 2], and a value with no JSON form is stored as its repr() text.
            for (auto item : defaults) {
                std::optional<Json> value = strict_json(item.second);
                evaluation.defaults[to_utf8(item.first)] =
                    value ? std::move(*value) : Json(safe_repr(item.second).toStdString());
            }
            return evaluation;
        }
        // Any status other than the two named ones, including 'failed', maps to Failed.
        evaluation.status = status == "unbound"        ? EvaluationStatus::Unbound
                            : status == "not_callable" ? EvaluationStatus::NotCallable
                                                       : EvaluationStatus::Failed;
        // Every non-ok answer from the helper carries kind, error and trace, so these lookups find
        // their keys.
        evaluation.failure = {text_item(answer, "kind"), text_item(answer, "error"),
                              text_item(answer, "trace")};
    } catch (py::error_already_set& error) {
        evaluation.status = EvaluationStatus::Failed;
        evaluation.failure = failure_from(error);
    } catch (const std::exception& error) {
        evaluation.status = EvaluationStatus::Failed;
        evaluation.failure = failure_from(error);
    }
    return evaluation;
}

} // namespace orvane::python
