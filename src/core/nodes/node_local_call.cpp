/*
 * Runs a node function in the editor. The source is evaluated into a callable once and kept in a
 * mutex-guarded cache keyed by source text and function name. The callable is then called with the
 * keyword arguments, and the Python outcome is copied into a LocalCallOutcome.
 */
#include "core/nodes/node_local_call.h"

#include "python/python_function.h"

#include <QHash>
#include <QPair>
#include <mutex>

namespace orvane {

namespace {

// Evaluated functions by (source, function name). Evaluating again for every call would rerun
// the module's top-level statements each time, which is slow inside loops.
constexpr int CACHE_LIMIT = 128;
std::mutex cache_mutex;
QHash<QPair<QString, QString>, python::PythonFunction> cache;

} // namespace

LocalCallOutcome local_call(const QString& source, const QString& func_name,
                            const ParamValue& keyword_arguments) {
    LocalCallOutcome outcome;
    const QPair<QString, QString> key(source, func_name);
    python::PythonFunction function;
    {
        std::lock_guard lock(cache_mutex);
        function = cache.value(key);
    }
    // Evaluation runs outside the lock, so other threads are not held up by a slow module; a
    // failed evaluation is not cached and is tried again on the next call.
    if (!function.is_valid()) {
        python::DefinitionEvaluation evaluation = python::evaluate_definition(source, func_name);
        if (!evaluation.ok()) {
            outcome.kind = evaluation.failure.kind;
            outcome.message = evaluation.failure.message;
            outcome.trace = evaluation.failure.trace;
            return outcome;
        }
        function = evaluation.function;
        // Declared before the lock, so it is destroyed after the lock is released: a full cache is
        // swapped out whole and freed unlocked.
        QHash<QPair<QString, QString>, python::PythonFunction> dropped; // released unlocked
        std::lock_guard lock(cache_mutex);
        if (cache.size() >= CACHE_LIMIT)
            dropped.swap(cache);
        cache.insert(key, function);
    }
    python::CallOutcome call = function.call(keyword_arguments);
    outcome.ok = call.ok;
    outcome.value = std::move(call.value);
    outcome.kind = call.failure.kind;
    outcome.message = call.failure.message;
    outcome.trace = call.failure.trace;
    return outcome;
}

LocalCallOutcome local_call(const NodeFunction& function, const ParamValue& keyword_arguments) {
    return local_call(function.source, function.func_name, keyword_arguments);
}

} // namespace orvane
