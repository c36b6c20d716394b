/*
 * Runs the helper module's parsing functions on a source text and turns each answer into JSON, so
 * callers get records and never interpreter types or exceptions. Each public reader goes through
 * ask_helper, which checks that the interpreter runs, takes the GIL and maps any Python or C++
 * exception to the same failure record. python_repr goes the other way: it converts JSON to a
 * Python object and renders it with repr(), reporting failures as text in angle brackets.
 */
#include "python/python_source_tools.h"

#include "python/python_internal.h"
#include "python/python_runtime.h"

namespace orvane::python {

namespace {

using namespace internal;

Json failure_record(const QString& error) {
    return Json{{"ok", false}, {"syntax_error", false}, {"error", error.toStdString()}};
}

// Calls one function of the helper module with a source text and converts its answer.
Json ask_helper(const char* function, const QString& source) {
    // Checked before the GIL is acquired, because acquiring it needs a running interpreter.
    if (!is_started())
        return failure_record(not_started_text());
    py::gil_scoped_acquire gil;
    try {
        py::object answer = helper()[function](to_py_str(source));
        // Lenient conversion: any part of the helper's answer with no JSON form becomes its str()
        // text instead of failing the call.
        return lenient_json(answer);
    } catch (py::error_already_set& failure) {
        // A source the bridge cannot even hand over (for instance one that is not valid text).
        return failure_record(failure_text(failure));
    } catch (const std::exception& failure) {
        return failure_record(QString::fromUtf8(failure.what()));
    }
}

} // namespace

Json describe_function_source(const QString& source) {
    return ask_helper("describe_function", source);
}

Json safety_events(const QString& source) {
    return ask_helper("safety_events", source);
}

QStringList imported_modules(const QString& source) {
    QStringList names;
    // A failure record is an object, not an array, so every failure gives an empty list; entries
    // that are not strings are skipped.
    const Json answer = ask_helper("imported_modules", source);
    if (answer.is_array())
        for (const Json& name : answer)
            if (name.is_string())
                names << QString::fromStdString(name.get<std::string>());
    return names;
}

QString python_repr(const Json& value) {
    if (!is_started())
        return QStringLiteral("<%1>").arg(not_started_text());
    py::gil_scoped_acquire gil;
    try {
        return safe_repr(to_python(value));
    } catch (py::error_already_set& failure) {
        QString kind;
        QString message;
        // restore() makes the caught exception the current Python error again, so fetch_failure
        // can take it and split it into the type name and the message.
        failure.restore();
        fetch_failure(kind, message);
        return QStringLiteral("<%1: %2>").arg(kind, message);
    } catch (const std::exception& failure) {
        return QStringLiteral("<%1>").arg(QString::fromUtf8(failure.what()));
    }
}

} // namespace orvane::python
