#pragma once

#include <QString>

// The run status of a function node, as the engine reports it and the canvas draws it.
namespace orvane {

// Skipped: the run did not call the node because a node it depends on failed (or, when a run
// stops at its first failure, because some node failed before it).
enum class NodeStatus { Idle, Running, Success, Error, Skipped };

// "idle", "running", "success", "error" or "skipped": the status as tool tips and messages
// name it.
inline QString node_status_text(NodeStatus status) {
    switch (status) {
    case NodeStatus::Skipped:
        return QStringLiteral("skipped");
    case NodeStatus::Running:
        return QStringLiteral("running");
    case NodeStatus::Success:
        return QStringLiteral("success");
    case NodeStatus::Error:
        return QStringLiteral("error");
    case NodeStatus::Idle:
        break;
    }
    return QStringLiteral("idle");
}

// A node's run time as the console and its tool tip show it: milliseconds below a second.
inline QString run_time_text(double seconds) {
    if (seconds < 1.0)
        return QStringLiteral("%1 毫秒").arg(seconds * 1000.0, 0, 'f', 1);
    return QStringLiteral("%1 秒").arg(seconds, 0, 'f', 3);
}

} // namespace orvane
