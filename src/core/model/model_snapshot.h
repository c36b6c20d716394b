#pragma once

#include "core/engine/graph_snapshot.h"
#include "core/model/graph_model.h"

// The run's copy of a graph taken from a model, the same copy the canvas gives for the same
// graph: vertices in the canvas's item order (top of the stacking first), ports in their order,
// wires numbered as the ports first meet them.
namespace orvane {

GraphSnapshot snapshot_of_model(const GraphModel& model);

// The program's settings a run copies into its snapshot (debug mode, stop on error, run times,
// the Dask scheduler that runs multithread elements, previews within their limits).
void take_run_settings(GraphSnapshot& graph);

// The preview limits of the settings; the defaults for a missing or unusable value.
PreviewLimits preview_limits_from_settings();

} // namespace orvane
