/*
 * Runs a graph on a worker thread and applies its progress on the controller's thread. start
 * snapshots the scene on the calling thread, then launches a QThread that runs the job with a
 * QueuedObserver. Every report the job makes becomes a closure that _post adds to a mutex-guarded
 * queue; _drain runs these closures in time slices, and they call SceneRunApplier. The worker's
 * last post is _finish, which joins and deletes the thread and emits run_finished. While _thread
 * is set, start refuses a second run. wait spins a local event loop until run_finished.
 */
#include "ui/main_window/graph_run_controller.h"

#include "core/graphics/graph_snapshot_builder.h"
#include "python/python_runtime.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QMutexLocker>
#include <QThread>
#include <QTimer>

namespace orvane {

namespace {

// Hands every report of the run over to the controller's thread, in order.
class QueuedObserver : public RunObserver {
public:
    using Post = std::function<void(std::function<void()>)>;
    // The reports arrive on the worker thread. Each method captures its arguments by value ([=]),
    // so reference parameters such as the ParamValue are copied into the closure and stay valid
    // after the call returns.
    QueuedObserver(Post post, SceneRunApplier* applier)
        : _post(std::move(post)), _applier(applier) {}

    void node_status(ItemId id, NodeStatus status, const ParamValue& result,
                     const QString& error) override {
        post([=, applier = _applier] { applier->node_status(id, status, result, error); });
    }
    void node_previews(ItemId id, const NodePreviews& previews) override {
        post([=, applier = _applier] { applier->node_previews(id, previews); });
    }
    void node_run_time(ItemId id, double seconds) override {
        post([=, applier = _applier] { applier->node_run_time(id, seconds); });
    }
    void node_parameter(ItemId id, const QString& port, const ParamValue& value) override {
        post([=, applier = _applier] { applier->node_parameter(id, port, value); });
    }
    void container_reset(ItemId id) override {
        post([=, applier = _applier] { applier->container_reset(id); });
    }
    void container_results(ItemId id, const ParamValue& results) override {
        post([=, applier = _applier] { applier->container_results(id, results); });
    }
    void loop_settings(ItemId id, const LoopSettings& settings) override {
        post([=, applier = _applier] { applier->loop_settings(id, settings); });
    }

private:
    void post(std::function<void()> work) { _post(std::move(work)); }

    Post _post;
    SceneRunApplier* _applier;
};

} // namespace

GraphRunController::GraphRunController(QObject* parent) : QObject(parent) {}

// Destroying the controller mid-run asks the job to stop and then blocks until the thread has
// ended.
GraphRunController::~GraphRunController() {
    if (_thread) {
        _stop->request_stop();
        _thread->wait();
        delete _thread;
    }
}

// Returns false while a thread exists, including one whose job has ended but whose _finish has not
// run yet. The snapshot is taken here so that the worker never touches the scene. With no job
// given, run_graph runs the snapshot.
bool GraphRunController::start(const QGraphicsScene* scene, RunJob job) {
    if (_thread)
        return false;
    // Built-in nodes may be called in the editor's own interpreter; it starts on this thread.
    python::start_interpreter();
    GraphSnapshot snapshot = snapshot_of_scene(scene);
    snapshot.make_previews = snapshot.make_previews && make_previews;
    _stop = std::make_shared<StopToken>();
    if (!job)
        job = [](const GraphSnapshot& graph, RunObserver* observer, const StopToken* stop) {
            return run_graph(graph, observer, stop);
        };
    _thread =
        QThread::create([this, snapshot = std::move(snapshot), stop = _stop, job = std::move(job)] {
            QueuedObserver observer([this](std::function<void()> work) { _post(std::move(work)); },
                                    &_applier);
            const RunOutcome outcome = job(snapshot, &observer, stop.get());
            // Queued after every report of the run, so it is handled after them.
            _post([this, outcome] { _finish(outcome); });
        });
    _thread->setObjectName(QStringLiteral("graph_run"));
    _thread->start();
    Q_EMIT run_started();
    return true;
}

// Called from the worker thread. Only the first post after a drain has emptied the queue schedules
// a new one; the queued invokeMethod runs _drain on the controller's thread.
void GraphRunController::_post(std::function<void()> work) {
    QMutexLocker lock(&_pending_lock);
    _pending.push_back(std::move(work));
    if (_drain_scheduled)
        return;
    _drain_scheduled = true;
    QMetaObject::invokeMethod(this, &GraphRunController::_drain, Qt::QueuedConnection);
}

// Each closure runs outside the lock, so the worker can keep posting while a report is being
// applied. When a slice ends, _drain_scheduled stays true, so posts made meanwhile do not schedule
// a second drain.
void GraphRunController::_drain() {
    // Reports are applied in slices, so that a burst of thousands of them (a big graph's
    // results arrive at once) leaves the window time to paint and to handle input in between.
    QElapsedTimer slice;
    slice.start();
    for (;;) {
        std::function<void()> work;
        {
            QMutexLocker lock(&_pending_lock);
            if (_pending.empty()) {
                _drain_scheduled = false;
                return;
            }
            work = std::move(_pending.front());
            _pending.pop_front();
        }
        work();
        if (slice.elapsed() >= DRAIN_SLICE_MS) {
            QTimer::singleShot(0, this, &GraphRunController::_drain);
            return;
        }
    }
}

// This only requests a stop; the run still ends through _finish.
void GraphRunController::stop() {
    if (_stop)
        _stop->request_stop();
}

// By the time this closure runs, the worker has already posted its last work, so this wait only
// joins a thread that is ending. The outcome is stored before the signal, so wait() reads this
// run's outcome.
void GraphRunController::_finish(RunOutcome outcome) {
    if (!_thread)
        return;
    _thread->wait();
    delete _thread;
    _thread = nullptr;
    _last_outcome = outcome;
    Q_EMIT run_finished(outcome);
}

// With no thread, this returns the previous run's outcome at once. User input is excluded, but
// queued drains still run, so run_finished can arrive.
RunOutcome GraphRunController::wait() {
    if (!_thread)
        return _last_outcome;
    QEventLoop loop;
    connect(this, &GraphRunController::run_finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    return _last_outcome;
}

RunOutcome GraphRunController::stop_and_wait() {
    stop();
    return wait();
}

RunOutcome GraphRunController::run_and_wait(const QGraphicsScene* scene) {
    // A run already going on is waited for instead.
    start(scene);
    return wait();
}

} // namespace orvane
