#pragma once

#include "core/engine/child_process.h"
#include "core/engine/stop_token.h"

#include <QString>
#include <QStringList>
#include <functional>

// Runs the element scripts of a multithread node on a Dask cluster: one coordinator process in
// the node interpreter connects to the scheduler, keeps a given number of elements in flight
// and reports each finished element as the output of a local element's interpreter would be.
namespace orvane {

struct ClusterRun {
    QString python_exe;
    QString address;
    QStringList scripts; // one per element, in input order
    int in_flight = 1;
    int element_timeout_seconds = 300;
    int connect_timeout_seconds = 10;
    const StopToken* stop = nullptr;
};

// What the coordinator found at the scheduler.
struct ClusterConnection {
    int workers = 0;
    QString python;      // the node interpreter's version
    QString distributed; // its distributed's version
};

using ClusterConnectedHandler = std::function<void(const ClusterConnection&)>;
// One finished element, as its interpreter's run would have ended locally: its output, its
// exit status, timed out or stopped.
using ClusterElementHandler = std::function<void(int index, const ChildResult& element)>;

// Returns what the coordinator wrote to its error stream (trimmed; warnings of the client).
// Blocks until every element has been handed to `on_element` (on the calling thread, in
// completion order) or a stop ended the run (then every element still on the cluster has been
// cancelled; the caller checks the stop). Throws EngineError, naming the address and the cause,
// when the cluster cannot run the elements: unreachable, versions that do not match, no
// workers, a worker that died, a lost connection. Never runs anything locally instead.
QString run_elements_on_cluster(const ClusterRun& run, const ClusterConnectedHandler& on_connected,
                                const ClusterElementHandler& on_element);

} // namespace orvane
