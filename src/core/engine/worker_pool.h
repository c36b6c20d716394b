#pragma once

#include "core/engine/stop_token.h"
#include "core/nodes/param_value.h"

#include <QString>
#include <functional>

// A pool of worker threads that runs a fixed number of tasks, at most `pool_size` at a time,
// and hands each outcome back to the calling thread in the order in which the tasks finish.
// The calling thread blocks in `run` until every task has finished; the outcome handler runs
// on it, never on a worker.
namespace orvane {

struct TaskOutcome {
    int index = 0;
    bool ok = false;
    ParamValue result; // when ok
    QString error;     // when not ok: the failure's text
};

class WorkerPool {
public:
    // A task runs on a worker thread; it returns the element's result or throws.
    using Task = std::function<ParamValue(int index)>;
    using OutcomeHandler = std::function<void(const TaskOutcome&)>;

    explicit WorkerPool(int pool_size);

    // Runs tasks 0 .. count-1, handing them out in index order, and calls `on_outcome` on the
    // calling thread once per task, in completion order. Returns when all have finished.
    // Once `stop` is asked for, no further task starts; running ones are waited for.
    void run(int count, const Task& task, const OutcomeHandler& on_outcome,
             const StopToken* stop = nullptr);

    int pool_size() const { return _pool_size; }

private:
    int _pool_size;
};

} // namespace orvane
