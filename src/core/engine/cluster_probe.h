#pragma once

#include <QString>

// The settings' "测试连接": a short run in the node interpreter that connects to a Dask scheduler
// and reports what it found there.
namespace orvane {

struct ClusterProbe {
    bool ok = false;
    int workers = 0;
    QString python; // the scheduler's versions
    QString distributed;
    QString mismatch; // the version check's complaint about the node interpreter; empty: none
    QString error;    // why it could not connect (names the address)

    // One line for the user: the worker count and versions, or the error.
    QString summary() const;
};

inline constexpr int CLUSTER_PROBE_CONNECT_SECONDS = 10;
// The whole probe, interpreter start and closing included.
inline constexpr int CLUSTER_PROBE_TIMEOUT_MS = 25000;

// Connects with `python_exe` to the scheduler at `address`. Blocks; any thread.
ClusterProbe probe_dask_scheduler(const QString& python_exe, const QString& address,
                                  int timeout_ms = CLUSTER_PROBE_TIMEOUT_MS);

} // namespace orvane
