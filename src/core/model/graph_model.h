#pragma once

#include "core/nodes/loop_settings.h"
#include "core/nodes/multithread_settings.h"
#include "core/nodes/node_function.h"
#include "core/nodes/param_value.h"

#include <QHash>
#include <QHashFunctions>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

// A graph as plain records: function nodes, loops, multithread nodes, wires and groups, each
// node keyed by a NodeId that stays the same for the model's life. Nothing here knows a pixel
// or an item: graph files are read into it, and the run snapshot and the exporter can be taken
// from it without a canvas.
namespace orvane {

using NodeId = quint64;

enum class ModelNodeKind { Function, RangeLoop, ListLoop, Multithread };

struct ModelNode {
    NodeId id = 0;
    ModelNodeKind kind = ModelNodeKind::Function;
    QPointF pos;
    // Input and output port names, in their order on the node.
    QStringList inputs;
    QStringList outputs;
};

struct FunctionNodeRecord : ModelNode {
    // The catalogue name; for a placeholder (a type the catalogue lacks) the name in the file.
    QString type;
    NodeFunctionPtr function; // null for a placeholder
    ParamValue param_values = ParamValue::object();
    // The node shows a thumbnail of its image preview.
    bool show_thumbnail = false;
};

struct LoopRecord : ModelNode {
    QString name;
    LoopSettings settings;
    QList<NodeId> members; // function nodes inside the frame, in the order they were added
};

struct MultithreadRecord : ModelNode {
    QString name;
    MultithreadSettings settings;
};

// A wire from an output port to an input port.
struct WireRecord {
    NodeId from_node = 0;
    QString from_port;
    NodeId to_node = 0;
    QString to_port;

    bool operator==(const WireRecord&) const = default;
};

inline size_t qHash(const WireRecord& wire, size_t seed = 0) {
    return qHashMulti(seed, wire.from_node, wire.from_port, wire.to_node, wire.to_port);
}

struct ModelGroup {
    QString name;
    QList<NodeId> members;
};

class GraphModel {
public:
    // Records in the order they were added.
    QList<FunctionNodeRecord> nodes;
    QList<LoopRecord> loops;
    QList<MultithreadRecord> multithread;
    QList<WireRecord> wires;
    QList<ModelGroup> groups;

    // Adding gives the record a new id and puts it on top of the stacking order.
    NodeId add_function_node(FunctionNodeRecord record);
    NodeId add_loop(LoopRecord record);
    NodeId add_multithread(MultithreadRecord record);
    // Adds a function node to a loop; a node below the loop lifts the loop just under it, so
    // that the frame is drawn under its members.
    void add_loop_member(NodeId loop, NodeId node);

    const ModelNode* node(NodeId id) const;
    ModelNode* node(NodeId id);
    const FunctionNodeRecord* function_node(NodeId id) const;
    int node_count() const { return int(_stacking.size()); }
    // Every node, bottom first, as the canvas stacks them.
    const QList<NodeId>& stacking() const { return _stacking; }

private:
    NodeId _next_id = 1;
    QList<NodeId> _stacking;
    // Kind and index of every record, by id.
    QHash<NodeId, std::pair<ModelNodeKind, int>> _index;
};

} // namespace orvane
