#pragma once

#include "core/engine/graph_snapshot.h"
#include "core/engine/node_preview.h"
#include "core/nodes/node_status.h"
#include "core/nodes/param_value.h"

#include <QString>

// What a run reports while it works, item by item id. A run calls these on its own thread, in
// the order things happen; a window hands them over to its own thread before touching items.
// Console lines go through the program's printing, not through here.
namespace orvane {

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // A function node's new status, with its result (null unless it succeeded) and, for an
    // error, the message.
    virtual void node_status(ItemId, NodeStatus, const ParamValue& /*result*/,
                             const QString& /*error*/) {}
    // The previews of a function node's new result, reported before its success status (none
    // when the result has no rich form).
    virtual void node_previews(ItemId, const NodePreviews& /*previews*/) {}
    // How long a function node's call took, in seconds (only when the run shows run times).
    virtual void node_run_time(ItemId, double /*seconds*/) {}
    // The run stored a value in a function node's parameter (an iteration value, or the
    // collected results of a multithread node), as the node keeps it after the run.
    virtual void node_parameter(ItemId, const QString& /*port*/, const ParamValue& /*value*/) {}
    // A loop or multithread node starts collecting results again.
    virtual void container_reset(ItemId) {}
    // A loop or multithread node's collected results.
    virtual void container_results(ItemId, const ParamValue& /*results*/) {}
    // A loop took settings from the nodes wired into its inputs.
    virtual void loop_settings(ItemId, const LoopSettings&) {}
};

} // namespace orvane
