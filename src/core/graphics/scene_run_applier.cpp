/*
 * Turns each run report into a change on the canvas. It looks the reported id up with
 * CanvasNode::find, casts the result to the kind of node the report concerns, and acts only when
 * the cast succeeds, so an id that finds nothing or names a node of another kind is ignored.
 * Status, previews, run time and parameter values go to simple nodes; resets and results go to
 * loop or multithread containers; settings go only to loops.
 */
#include "core/graphics/scene_run_applier.h"

#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/simple_node_item.h"

namespace orvane {

void SceneRunApplier::node_status(ItemId id, NodeStatus status, const ParamValue& result,
                                  const QString& error) {
    if (auto* node = node_cast<SimpleNodeItem>(CanvasNode::find(qint64(id)))) {
        // The result is stored whatever the status, so a failure or reset replaces the earlier
        // result as well.
        node->result = result;
        // A node that runs again, fails or is reset no longer shows the previews of an older
        // result; a success keeps those reported just before it.
        if (status != NodeStatus::Success)
            node->set_previews({});
        node->set_status(status, error);
    }
}

void SceneRunApplier::node_previews(ItemId id, const NodePreviews& previews) {
    if (auto* node = node_cast<SimpleNodeItem>(CanvasNode::find(qint64(id))))
        node->set_previews(previews);
}

void SceneRunApplier::node_run_time(ItemId id, double seconds) {
    if (auto* node = node_cast<SimpleNodeItem>(CanvasNode::find(qint64(id))))
        node->set_run_time(seconds);
}

void SceneRunApplier::node_parameter(ItemId id, const QString& port, const ParamValue& value) {
    if (auto* node = node_cast<SimpleNodeItem>(CanvasNode::find(qint64(id))))
        node->param_values[port.toStdString()] = value;
}

void SceneRunApplier::container_reset(ItemId id) {
    CanvasNode* node = CanvasNode::find(qint64(id));
    // A loop is tried first, then a multithread node; a report for any other kind changes nothing.
    if (auto* loop = node_cast<LoopNodeItem>(node))
        loop->reset_execution_state();
    else if (auto* threads = node_cast<MultithreadNodeItem>(node))
        threads->reset_execution_state();
}

void SceneRunApplier::container_results(ItemId id, const ParamValue& results) {
    CanvasNode* node = CanvasNode::find(qint64(id));
    if (auto* loop = node_cast<LoopNodeItem>(node))
        loop->set_loop_results(results);
    else if (auto* threads = node_cast<MultithreadNodeItem>(node))
        threads->set_results(results);
}

void SceneRunApplier::loop_settings(ItemId id, const LoopSettings& settings) {
    if (auto* loop = node_cast<LoopNodeItem>(CanvasNode::find(qint64(id))))
        loop->set_settings(settings);
}

} // namespace orvane
