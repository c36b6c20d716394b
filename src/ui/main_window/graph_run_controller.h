#pragma once

#include "core/engine/graph_executor.h"
#include "core/engine/stop_token.h"
#include "core/graphics/scene_run_applier.h"

#include <QMutex>
#include <QObject>
#include <deque>
#include <functional>
#include <memory>

class QGraphicsScene;
class QThread;

// Runs the canvas's graph on a worker thread: takes a snapshot of the scene, runs it, and
// applies what the run reports to the items on this object's thread, in the order it happened.
// At most one run at a time. Editing the canvas meanwhile cannot disturb the run.
namespace orvane {

class GraphRunController : public QObject {
    Q_OBJECT
public:
    explicit GraphRunController(QObject* parent = nullptr);
    // Stops a running run and waits for it.
    ~GraphRunController() override;

    // What a run does with its copy of the graph; the default is run_graph. Debug commands
    // bring their own.
    using RunJob = std::function<RunOutcome(const GraphSnapshot&, RunObserver*, const StopToken*)>;

    // Whether runs make previews of their results (a headless run without a preview folder
    // does not need them).
    bool make_previews = true;

    // Starts a run of the scene's graph; false (and nothing started) while a run is going on.
    bool start(const QGraphicsScene* scene, RunJob job = {});
    bool is_running() const { return _thread != nullptr; }
    // Asks the run to stop and returns at once; the run ends soon after.
    void stop();
    // Waits until the run has ended, applying its reports meanwhile (without user input).
    // The run's outcome; Succeeded when no run was going on.
    RunOutcome wait();
    // stop() and wait().
    RunOutcome stop_and_wait();

    // Starts a run and waits for it: the synchronous form for the command line and tests.
    RunOutcome run_and_wait(const QGraphicsScene* scene);

Q_SIGNALS:
    void run_started();
    void run_finished(orvane::RunOutcome outcome);

private:
    // How long one slice of applying reports may keep the GUI thread.
    static constexpr int DRAIN_SLICE_MS = 8;

    void _finish(RunOutcome outcome);
    // Any thread: queues a report; the controller's thread applies it.
    void _post(std::function<void()> work);
    void _drain();

    QThread* _thread = nullptr;
    StopTokenPtr _stop;
    SceneRunApplier _applier;
    RunOutcome _last_outcome = RunOutcome::Succeeded;
    QMutex _pending_lock;
    std::deque<std::function<void()>> _pending;
    bool _drain_scheduled = false;
};

} // namespace orvane
