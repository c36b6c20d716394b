/*
 * Test wrappers that take canvas items, make an ItemRun for them and hand the engine the matching
 * run copies. ItemRun builds the snapshot first and then a RunGraph over it that reports through
 * the caller's applier or its own. It maps items to copies by node_id, and copies back to items
 * through CanvasNode::find. StatusRecorder sits between the engine and the items: it logs each
 * status report, then passes it on to SceneRunApplier. Each wrapper keeps its ItemRun for the
 * whole engine call, because the run nodes it passes are looked up in that ItemRun's graph.
 */
#pragma once

#include "core/engine/batch_executor.h"
#include "core/engine/graph_executor.h"
#include "core/engine/loop_executor.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/run_graph.h"
#include "core/engine/thread_executor.h"
#include "core/graphics/graph_snapshot_builder.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/scene_run_applier.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsScene>
#include <memory>

// The engine's pieces driven from canvas items, as the tests build graphs: a working copy of
// the items' scene is made, the piece runs on it on this thread, and every report is applied
// to the items at once. Lists of items stand for the lists of their copies.
namespace orvane::testing {

// Applies the reports to the items and keeps every status report, in order.
class StatusRecorder : public SceneRunApplier {
public:
    // Reports in arrival order, each as the node id widened to qint64 plus the status, so names
    // and first_index can search it with plain qint64 ids.
    QList<QPair<qint64, NodeStatus>> reports;

    // Records the report before forwarding it, so the list holds every status even if the base
    // class call changes the items.
    void node_status(ItemId id, NodeStatus status, const ParamValue& result,
                     const QString& error) override {
        reports << qMakePair(qint64(id), status);
        // Forwarding keeps the recorder an applier: the canvas items are still updated as with a
        // plain SceneRunApplier.
        SceneRunApplier::node_status(id, status, result, error);
    }
    // The statuses one node went through, by name.
    QStringList names(qint64 id) const {
        QStringList list;
        // Keeps only this node's reports, in their original order, and turns each status into its
        // display text.
        for (const auto& [node, status] : reports)
            if (node == id)
                list << node_status_text(status);
        return list;
    }
    // Where the node first got the status among all reports; -1 when never.
    int first_index(qint64 id, NodeStatus status) const {
        // The pair searched for has the same qint64 and NodeStatus types as the stored ones;
        // QList::indexOf returns a qsizetype, narrowed here to int.
        return int(reports.indexOf(qMakePair(id, status)));
    }
};

class ItemRun {
public:
    // When no applier is given, the graph reports into the object's own _applier. The stop token
    // is passed on as given, null included.
    explicit ItemRun(const QGraphicsScene* scene, SceneRunApplier* applier = nullptr,
                     const StopToken* stop = nullptr)
        : _snapshot(snapshot_of_scene(scene)),
          _graph(_snapshot, applier ? applier : &_applier, stop) {}
    // Only the first item's scene is used, so the listed items are expected to share one scene; an
    // empty list passes a null scene on to snapshot_of_scene.
    template <typename Item>
    explicit ItemRun(const QList<Item*>& items, SceneRunApplier* applier = nullptr)
        : ItemRun(items.isEmpty() ? nullptr : items.first()->scene(), applier) {}

    RunGraph& graph() { return _graph; }
    // Looks the item's copy up by its node_id in this run's graph; loop and threads below do the
    // same for loop and multithread items.
    RunNode* node(const SimpleNodeItem* item) const {
        return node_cast<RunNode>(_graph.vertex(ItemId(item->node_id)));
    }
    RunLoop* loop(const LoopNodeItem* item) const {
        return node_cast<RunLoop>(_graph.vertex(ItemId(item->node_id)));
    }
    RunMultithread* threads(const MultithreadNodeItem* item) const {
        return node_cast<RunMultithread>(_graph.vertex(ItemId(item->node_id)));
    }
    // One entry per item, in the items' order, so an engine call sees the same order the test
    // listed.
    QList<RunNode*> nodes(const QList<SimpleNodeItem*>& items) const {
        QList<RunNode*> copies;
        for (const SimpleNodeItem* item : items)
            copies << node(item);
        return copies;
    }
    QList<RunLoop*> loops(const QList<LoopNodeItem*>& items) const {
        QList<RunLoop*> copies;
        for (const LoopNodeItem* item : items)
            copies << loop(item);
        return copies;
    }
    // The reverse mapping: a run node's id is used to find the canvas node; a null run node gives
    // a null item without a lookup.
    static SimpleNodeItem* item(const RunNode* node) {
        return node ? node_cast<SimpleNodeItem>(CanvasNode::find(qint64(node->id))) : nullptr;
    }
    static QList<SimpleNodeItem*> items(const QList<RunNode*>& nodes) {
        QList<SimpleNodeItem*> list;
        for (const RunNode* node : nodes)
            list << item(node);
        return list;
    }

private:
    // Declared before _snapshot and _graph, so it is already constructed when _graph's initializer
    // may take its address.
    SceneRunApplier _applier;
    // Must stay declared before _graph, which is built from it; members are initialised in
    // declaration order, not in the order of the initializer list.
    GraphSnapshot _snapshot;
    RunGraph _graph;
};

inline bool execute_graph(const QList<SimpleNodeItem*>& nodes,
                          int timeout_seconds = BATCH_TIMEOUT_SECONDS,
                          SceneRunApplier* applier = nullptr) {
    ItemRun run(nodes, applier);
    return orvane::execute_graph(run.nodes(nodes), timeout_seconds);
}

inline bool execute_graph_embedded(const QList<SimpleNodeItem*>& nodes) {
    ItemRun run(nodes);
    return orvane::execute_graph_embedded(run.nodes(nodes));
}

// The scene comes from the first loop, not from the nodes, so with no loops the run is made from a
// null scene.
inline bool execute_graph_with_loops(const QList<SimpleNodeItem*>& nodes,
                                     const QList<LoopNodeItem*>& loops) {
    ItemRun run(loops.isEmpty() ? nullptr : loops.first()->scene());
    return orvane::execute_graph_with_loops(run.nodes(nodes), run.loops(loops));
}

inline ParamValue execute_loop(LoopNodeItem* loop, const QList<SimpleNodeItem*>& nodes) {
    ItemRun run(loop->scene());
    return orvane::execute_loop(run.loop(loop), run.nodes(nodes));
}

inline ParamValue execute_multithreaded_node(MultithreadNodeItem* item,
                                             const QList<SimpleNodeItem*>& nodes) {
    ItemRun run(item->scene());
    return orvane::execute_multithreaded_node(run.threads(item), run.nodes(nodes));
}

// The whole scene, as "▶ 运行" runs it; true when the run succeeded.
inline bool run_graph(const QGraphicsScene* scene) {
    // No ItemRun here: the whole scene is snapshotted and run at once, and any outcome other than
    // Succeeded gives false.
    SceneRunApplier applier;
    return orvane::run_graph(snapshot_of_scene(scene), &applier) == RunOutcome::Succeeded;
}

inline BatchOutcome batch_run(const BatchGraphExecutor& executor,
                              const QList<SimpleNodeItem*>& nodes,
                              int timeout_seconds = BATCH_TIMEOUT_SECONDS,
                              FailureRule rule = FailureRule::StopRun) {
    ItemRun run(nodes);
    return executor.execute_graph(run.nodes(nodes), timeout_seconds, rule);
}

// Run order is computed on the copies and mapped back to items, so tests can compare it with the
// items they created.
inline QList<SimpleNodeItem*> run_order(const QList<SimpleNodeItem*>& nodes) {
    ItemRun run(nodes);
    return ItemRun::items(BatchGraphExecutor::run_order(run.nodes(nodes)));
}

inline QString build_batch_script(const QList<SimpleNodeItem*>& ordered, const QString& token) {
    ItemRun run(ordered);
    return BatchGraphExecutor::build_script(run.nodes(ordered), token);
}

// Like the script builders around it, this forwards the test's token unchanged, so a test can
// check the script text against it.
inline QString _build_loop_script(const LoopNodeItem* loop,
                                  const QList<SimpleNodeItem*>& ordered_nodes,
                                  const ParamValue& iterator_values, const QString& token) {
    ItemRun run(loop->scene());
    return orvane::_build_loop_script(run.loop(loop), run.nodes(ordered_nodes), iterator_values,
                                      token);
}

inline QStringList _build_thread_scripts(const MultithreadNodeItem* item,
                                         const QList<SimpleNodeItem*>& ordered_nodes,
                                         const ParamValue& items, const QString& token) {
    ItemRun run(item->scene());
    return orvane::_build_thread_scripts(run.threads(item), run.nodes(ordered_nodes), items, token);
}

inline bool _has_async_nodes(const QList<SimpleNodeItem*>& nodes) {
    ItemRun run(nodes);
    return orvane::_has_async_nodes(run.nodes(nodes));
}

} // namespace orvane::testing
