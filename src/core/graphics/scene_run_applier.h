#pragma once

#include "core/engine/run_observer.h"

// Applies what a run reports to the canvas items with the reported ids; reports for items that
// no longer exist are dropped. Lives on the GUI thread and is called there.
namespace orvane {

class SceneRunApplier : public RunObserver {
public:
    void node_status(ItemId id, NodeStatus status, const ParamValue& result,
                     const QString& error) override;
    void node_previews(ItemId id, const NodePreviews& previews) override;
    void node_run_time(ItemId id, double seconds) override;
    void node_parameter(ItemId id, const QString& port, const ParamValue& value) override;
    void container_reset(ItemId id) override;
    void container_results(ItemId id, const ParamValue& results) override;
    void loop_settings(ItemId id, const LoopSettings& settings) override;
};

} // namespace orvane
