/*
 * Runs a fixed number of indexed tasks on up to pool_size threads. Workers claim indices from a
 * shared atomic counter and push each outcome onto a queue guarded by a mutex, then signal a wait
 * condition. The calling thread pops the outcomes one at a time and runs the handler. A scope
 * guard joins every thread however run is left.
 */
#include "core/engine/worker_pool.h"

#include "core/engine/engine_error.h"

#include <QMutex>
#include <QMutexLocker>
#include <QThread>
#include <QWaitCondition>
#include <atomic>
#include <deque>
#include <memory>
#include <vector>

namespace orvane {

// A size below one is raised to one, so a run with work always starts at least one worker.
WorkerPool::WorkerPool(int pool_size) : _pool_size(qMax(1, pool_size)) {}

void WorkerPool::run(int count, const Task& task, const OutcomeHandler& on_outcome,
                     const StopToken* stop) {
    // With zero or negative counts, no thread starts and the handler is never called.
    if (count <= 0)
        return;

    std::atomic<int> next_index{0};
    QMutex mutex;
    QWaitCondition finished_one;
    std::deque<TaskOutcome> finished;

    auto worker = [&] {
        for (;;) {
            // fetch_add hands each index to exactly one worker, in increasing order. Any index at
            // or past count ends the worker.
            const int index = next_index.fetch_add(1);
            if (index >= count)
                return;
            TaskOutcome outcome;
            outcome.index = index;
            // After a stop, the remaining indices are still claimed and reported as failures. This
            // lets the calling loop receive all count outcomes instead of waiting forever.
            if (stop_requested(stop)) {
                outcome.error = QStringLiteral("运行已停止");
                QMutexLocker lock(&mutex);
                finished.push_back(std::move(outcome));
                finished_one.wakeOne();
                continue;
            }
            try {
                outcome.result = task(index);
                outcome.ok = true;
            } catch (const std::exception& e) {
                outcome.error = failure_text(e);
            } catch (...) {
                outcome.error = QStringLiteral("未知错误");
            }
            QMutexLocker lock(&mutex);
            finished.push_back(std::move(outcome));
            finished_one.wakeOne();
        }
    };

    // Joins the workers however this function is left; when the handler throws, tasks that
    // have not started yet are dropped and running ones are waited for.
    struct Join {
        std::vector<std::unique_ptr<QThread>> threads;
        std::atomic<int>* next_index;
        int count;
        ~Join() {
            next_index->store(count);
            for (auto& thread : threads)
                thread->wait();
        }
    } join{{}, &next_index, count};

    const int workers = qMin(_pool_size, count);
    join.threads.reserve(workers);
    for (int i = 0; i < workers; ++i) {
        join.threads.emplace_back(QThread::create(worker));
        join.threads.back()->start();
    }

    // Exactly one outcome arrives per index, so this loop ends only after every task has reported.
    for (int handled = 0; handled < count; ++handled) {
        TaskOutcome outcome;
        {
            QMutexLocker lock(&mutex);
            while (finished.empty())
                finished_one.wait(&mutex);
            outcome = std::move(finished.front());
            finished.pop_front();
        }
        // Outside the lock: the handler prints, and workers must be able to report meanwhile.
        on_outcome(outcome);
    }
}

} // namespace orvane
