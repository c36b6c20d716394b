/*
 * Runs a small Python script once, lazily, into a namespace that lives for the rest of the
 * process, and exposes three of its functions to C++. Each public operation goes through ask(),
 * which returns a failure record when the interpreter is not started, and otherwise takes the
 * interpreter lock, gets the namespace from tools(), calls one Python function and turns its
 * answer into JSON with lenient_json. The Python functions catch their own errors and answer
 * {'ok': False, 'error': ...}. Exceptions that still escape are caught in ask() and returned in
 * that same record shape.
 */
#include "python/python_data_tools.h"

#include "python/python_internal.h"
#include "python/python_runtime.h"

#include <pybind11/eval.h>

namespace orvane::python {

namespace {

using namespace internal;

// Run once, in a namespace of its own, the first time one of the operations is used.
const char* const DATA_TOOLS_SOURCE = R"PY(
import ast
import builtins
import json
import re


def _message(error):
    text = str(error)
    return text if text else type(error).__name__


def _read(text):
    try:
        return json.loads(text)
    except Exception:
        pass
    return ast.literal_eval(text)


def _shape(value, list_limit):
    if isinstance(value, dict):
        return {'type': 'dict', 'count': len(value),
                'entries': [[str(key), _shape(item, list_limit)] for key, item in value.items()]}
    if isinstance(value, list):
        return {'type': 'list', 'count': len(value),
                'items': [_shape(item, list_limit) for item in value[:list_limit]]}
    return {'type': type(value).__name__, 'text': str(value)}


def read_sample(text, list_limit):
    try:
        value = _read(text)
        return {'ok': True, 'value': value, 'shape': _shape(value, list_limit)}
    except BaseException as error:
        return {'ok': False, 'error': _message(error)}


def _json_default(value):
    if isinstance(value, (set, frozenset, tuple)):
        return list(value)
    return str(value)


def _result_text(value):
    if isinstance(value, (dict, list)):
        try:
            return json.dumps(value, ensure_ascii=False, indent=2, default=_json_default)
        except Exception:
            pass
    return str(value)


def extract(text, path, source, func_name):
    try:
        data = _read(text)
        namespace = {'__builtins__': builtins}
        exec(compile(source, '<extractor>', 'exec'), namespace)
        result = namespace[func_name](data, path)
        if result is None:
            return {'ok': True, 'found': False}
        return {'ok': True, 'found': True, 'type': type(result).__name__,
                'text': _result_text(result)}
    except BaseException as error:
        return {'ok': False, 'error': _message(error)}


def check_regex(pattern):
    try:
        return {'ok': True, 'groups': re.compile(pattern).groups}
    except BaseException as error:
        return {'ok': False, 'error': _message(error)}
)PY";

// An owned reference released from the dict in tools() and never decremented. It is read and set
// only while the interpreter lock is held, which ask() ensures before calling tools().
PyObject* tools_namespace = nullptr; // created under the interpreter lock, kept for the process

Json failure_record(const QString& error) {
    return Json{{"ok", false}, {"error", error.toStdString()}};
}

// The namespace is built on the first call: a fresh dict holding builtins is filled by running
// DATA_TOOLS_SOURCE, then released so the pybind11 dict does not drop it. If exec throws,
// tools_namespace stays null and the next call tries again.
py::handle tools() {
    if (tools_namespace == nullptr) {
        py::dict globals;
        globals["__builtins__"] = py::module_::import("builtins");
        py::exec(DATA_TOOLS_SOURCE, globals);
        tools_namespace = globals.release().ptr();
    }
    return py::handle(tools_namespace);
}

// Runs `call` with the tools' namespace under the interpreter lock and converts its answer.
template <typename Call> Json ask(Call call) {
    // Checked before taking the lock, because gil_scoped_acquire needs a running interpreter; the
    // returned text carries the start error.
    if (!is_started())
        return failure_record(not_started_text());
    py::gil_scoped_acquire gil;
    try {
        // lenient_json turns any part without a JSON form into its str() text instead of failing
        // the whole answer.
        return lenient_json(call(tools()));
    } catch (py::error_already_set& failure) {
        return failure_record(failure_text(failure));
    } catch (const std::exception& failure) {
        return failure_record(QString::fromUtf8(failure.what()));
    }
}

} // namespace

Json read_sample_data(const QString& text, int list_limit) {
    // list_limit caps the items shaped in each list at every depth, while count keeps the full
    // length; dicts always list every entry. With a limit of 0, [1, 2, 3] gives count 3 and an
    // empty items list.
    return ask([&](py::handle namespace_) {
        return namespace_["read_sample"](to_py_str(text), list_limit);
    });
}

Json extract_from_sample(const QString& text, const QString& path, const QString& extractor_source,
                         const QString& func_name) {
    return ask([&](py::handle namespace_) {
        // The extractor source is compiled into a new namespace on every call, so its definitions
        // never carry over; func_name must name a callable taking (data, path).
        return namespace_["extract"](to_py_str(text), to_py_str(path), to_py_str(extractor_source),
                                     to_py_str(func_name));
    });
}

Json check_regex(const QString& pattern) {
    // Only compiles the pattern; groups is re's count of capture groups, e.g. 2 for '(a)(b)' and 0
    // for '(?:a)'.
    return ask(
        [&](py::handle namespace_) { return namespace_["check_regex"](to_py_str(pattern)); });
}

} // namespace orvane::python
