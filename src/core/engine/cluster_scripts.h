#pragma once

#include <QString>
#include <QStringList>

// The scripts that run in the node interpreter when multithread elements go to a Dask cluster.
// The editor never imports dask: these scripts create the `distributed.Client`.
//
// The coordinator connects to the scheduler, keeps at most `in_flight` elements submitted at a
// time and writes one message line per event, each line the marker followed by a JSON object:
//   {"kind": "connected", "workers", "python", "distributed"}
//   {"kind": "element", "index", "stdout", "stderr", "exit_code", "timed_out", "stopped",
//    "pid", "worker"}  -- what the element's script printed and how it ended, on its worker
//   {"kind": "fatal", "error"}  -- the cluster cannot run the elements (names the address)
//   {"kind": "stopped"}
// Each element's script runs in the worker's own interpreter (exec of the same text a local
// element runs), with what it prints captured per element. SIGTERM or SIGINT cancels every
// submitted element on the cluster before the coordinator ends; a watcher on the worker ends an
// element whose task was cancelled (also when the coordinator vanished) or whose time ran out.
namespace orvane {

struct ClusterScriptInput {
    QString address;
    QStringList element_scripts; // in input order
    int in_flight = 1;
    int element_timeout_seconds = 300;
    int connect_timeout_seconds = 10;
    int worker_wait_seconds = 30; // how long a scheduler without workers is waited for
    QString marker;               // starts every message line
    QString key_prefix;           // task keys are the prefix and the element's index
};

QString build_cluster_coordinator_script(const ClusterScriptInput& input);

// A short script that connects to the scheduler at `address` and writes one line: `marker` and
// {"ok": true, "workers", "python", "distributed", "mismatch"} (the versions of the scheduler;
// "mismatch" the version check's complaint, empty when none) or {"ok": false, "error"}.
QString build_cluster_probe_script(const QString& address, int connect_timeout_seconds,
                                   const QString& marker);

} // namespace orvane
