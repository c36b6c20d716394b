/*
 * Turns a GraphModel into the GraphSnapshot a run uses. The builder first files every model wire
 * under both of its ends, keyed by node, direction and port name. `snapshot_of_model` then walks
 * the stacking from the top and writes one vertex per record into the list for its kind and into
 * `item_order`. `add_ports` resolves each port's wires, and a wire gets its snapshot index the
 * first time any visited port reaches it. So wire numbering follows the order of the vertices and
 * of their ports. The run settings are copied from the program settings before any vertex is
 * added.
 */
#include "core/model/model_snapshot.h"

#include "config/cluster_settings.h"
#include "config/settings.h"
#include "config/thread_limit.h"

#include <QHash>

namespace orvane {

namespace {

class ModelSnapshotBuilder {
public:
    explicit ModelSnapshotBuilder(const GraphModel& model) : _model(model) {
        for (int i = 0; i < model.wires.size(); ++i) {
            const WireRecord& wire = model.wires.at(i);
            // Each wire is filed under its output end (input false) and its input end (input
            // true), in model order, so the port at either end finds it.
            _port_wires[{wire.from_node, false, wire.from_port}] << i;
            _port_wires[{wire.to_node, true, wire.to_port}] << i;
        }
    }

    GraphSnapshot graph;

    void add_ports(VertexSnapshot& vertex, const ModelNode& node) {
        vertex.id = ItemId(node.id);
        vertex.inputs.reserve(node.inputs.size());
        // Inputs are resolved before outputs, which fixes the order in which new wires get their
        // snapshot numbers.
        for (const QString& port : node.inputs)
            vertex.inputs << port_of(node.id, true, port);
        vertex.outputs.reserve(node.outputs.size());
        for (const QString& port : node.outputs)
            vertex.outputs << port_of(node.id, false, port);
    }

private:
    struct PortKey {
        NodeId node;
        bool input;
        QString name;
        bool operator==(const PortKey&) const = default;
    };
    friend size_t qHash(const PortKey& key, size_t seed) {
        return qHashMulti(seed, key.node, key.input, key.name);
    }

    const GraphModel& _model;
    QHash<PortKey, QList<int>> _port_wires; // model wire indices, in the order they were made
    QHash<int, int> _wire_index;            // model wire index -> snapshot wire index

    PortSnapshot port_of(NodeId node, bool input, const QString& name) {
        PortSnapshot snapshot;
        snapshot.name = name;
        // `value` gives an empty list for a port with no wires, so such a port gets an empty wire
        // list.
        const QList<int> wires = _port_wires.value({node, input, name});
        snapshot.wires.reserve(wires.size());
        // Example: model wire 3 is first reached from an input port while `graph.wires` is empty,
        // so it becomes snapshot wire 0. When the output port at its other end is visited later,
        // the lookup finds 3 and reuses 0, so each model wire is appended once.
        for (const int wire : wires) {
            auto it = _wire_index.find(wire);
            if (it == _wire_index.end()) {
                it = _wire_index.insert(wire, int(graph.wires.size()));
                const WireRecord& record = _model.wires.at(wire);
                graph.wires.append({ItemId(record.from_node), record.from_port,
                                    ItemId(record.to_node), record.to_port});
            }
            snapshot.wires << it.value();
        }
        return snapshot;
    }
};

} // namespace

PreviewLimits preview_limits_from_settings() {
    PreviewLimits limits;
    const Json megabytes = settings().get(PREVIEW_IMAGE_MB_KEY);
    if (megabytes.is_number() && megabytes.get<double>() > 0)
        limits.image_bytes = qint64(megabytes.get<double>() * 1024 * 1024);
    const Json cells = settings().get(PREVIEW_TABLE_CELLS_KEY);
    if (cells.is_number() && cells.get<double>() >= 1)
        limits.table_cells = qint64(cells.get<double>());
    return limits;
}

void take_run_settings(GraphSnapshot& graph) {
    graph.debug_mode = setting_bool(QStringLiteral("execution.debug_mode"), false);
    graph.stop_on_error = setting_bool(QStringLiteral("execution.stop_on_error"), true);
    graph.show_execution_time = setting_bool(QStringLiteral("execution.show_execution_time"), true);
    graph.dask_scheduler = dask_scheduler_address();
    // Previews are always requested; only their limits come from the settings.
    graph.make_previews = true;
    graph.preview_limits = preview_limits_from_settings();
}

GraphSnapshot snapshot_of_model(const GraphModel& model) {
    ModelSnapshotBuilder builder(model);
    GraphSnapshot& graph = builder.graph;
    take_run_settings(graph);
    const QList<NodeId>& stacking = model.stacking();
    // Reverse iteration visits the top of the stacking first, which is the order `item_order`
    // records.
    for (auto it = stacking.crbegin(); it != stacking.crend(); ++it) {
        const ModelNode* record = model.node(*it);
        // Each id in the stacking was indexed by the same add call, so the lookup finds a record.
        switch (record->kind) {
        case ModelNodeKind::Function: {
            const auto& node = static_cast<const FunctionNodeRecord&>(*record);
            FunctionNodeSnapshot snapshot;
            builder.add_ports(snapshot, node);
            snapshot.name = node.type;
            snapshot.function = node.function;
            snapshot.param_values = node.param_values;
            // A placeholder has no function, so it is never treated as custom and carries no
            // source.
            snapshot.is_custom_node = node.function && node.function->is_custom;
            if (snapshot.is_custom_node)
                snapshot.source_code = node.function->source;
            graph.item_order << snapshot.id;
            graph.nodes << std::move(snapshot);
            break;
        }
        case ModelNodeKind::RangeLoop:
        case ModelNodeKind::ListLoop: {
            const auto& loop = static_cast<const LoopRecord&>(*record);
            LoopSnapshot snapshot;
            builder.add_ports(snapshot, loop);
            snapshot.name = loop.name;
            snapshot.settings = loop.settings;
            // Members keep the order in which they were added to the loop.
            for (const NodeId member : loop.members)
                snapshot.members << ItemId(member);
            graph.item_order << snapshot.id;
            graph.loops << std::move(snapshot);
            break;
        }
        case ModelNodeKind::Multithread: {
            const auto& node = static_cast<const MultithreadRecord&>(*record);
            MultithreadSnapshot snapshot;
            builder.add_ports(snapshot, node);
            snapshot.name = node.name;
            snapshot.settings = node.settings;
            // The record's own thread limit is replaced by the program-wide one from
            // `multithread_limit`.
            snapshot.settings.thread_limit = multithread_limit();
            graph.item_order << snapshot.id;
            graph.multithread << std::move(snapshot);
            break;
        }
        }
    }
    return graph;
}

} // namespace orvane
