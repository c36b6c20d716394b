#pragma once

#include <QString>

// The run status of a function node, as the engine reports it and the canvas draws it.
namespace orvane {

enum class NodeStatus { Idle, Running, Success, Error };

// "idle", "running", "success" or "error": the status as tool tips and messages name it.
inline QString node_status_text(NodeStatus status) {
    switch (status) {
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

} // namespace orvane
