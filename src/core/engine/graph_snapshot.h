#pragma once

#include "core/engine/node_preview.h"
#include "core/nodes/loop_settings.h"
#include "core/nodes/multithread_settings.h"
#include "core/nodes/node_function.h"
#include "core/nodes/param_value.h"

#include <QList>
#include <QString>

// What a run works on: a plain copy of the graph, taken in one pass over the canvas before the
// run starts. Everything is a value; items are named by id, so that the run never touches the
// canvas and what it reports can be applied to whichever items still exist.
namespace orvane {

using ItemId = quint64;

// A port and the wires at it, as indices into GraphSnapshot::wires, in the order they were made.
struct PortSnapshot {
    QString name;
    QList<int> wires;
};

// What every vertex of the graph has: an id and its ports, in their order on the item.
struct VertexSnapshot {
    ItemId id = 0;
    QList<PortSnapshot> inputs;
    QList<PortSnapshot> outputs;
};

struct FunctionNodeSnapshot : VertexSnapshot {
    QString name;
    NodeFunctionPtr function; // shared with the catalogue, never changed during a run
    ParamValue param_values = ParamValue::object();
    bool is_custom_node = false;
    QString source_code;
    // False for a node that only feeds the nodes being run (a partial run): the run reads its
    // stored values but does not run it.
    bool runs = true;
};

struct LoopSnapshot : VertexSnapshot {
    QString name;
    LoopSettings settings;
    QList<ItemId> members; // function nodes inside the frame
};

struct MultithreadSnapshot : VertexSnapshot {
    QString name;
    MultithreadSettings settings;
};

// A wire from an output port to an input port.
struct WireSnapshot {
    ItemId from_node = 0;
    QString from_port;
    ItemId to_node = 0;
    QString to_port;
};

// Lists keep the canvas's item order: ties in the run order follow it.
struct GraphSnapshot {
    QList<FunctionNodeSnapshot> nodes;
    QList<LoopSnapshot> loops;
    QList<MultithreadSnapshot> multithread;
    QList<WireSnapshot> wires;
    // Every node, loop and multithread node, in the canvas's item order.
    QList<ItemId> item_order;
    // Whether the run prints the script's own log after a plain run.
    bool debug_mode = false;
    // After a failure no further node starts (else only the nodes depending on it are skipped).
    bool stop_on_error = true;
    // Each node's run time is printed and reported.
    bool show_execution_time = true;
    // The address of the Dask scheduler whose workers run multithread elements (the program's
    // setting); empty: they run on this machine.
    QString dask_scheduler;
    // Results get previews (images, tables) made in the node interpreter, within these limits.
    bool make_previews = false;
    PreviewLimits preview_limits;

    bool empty() const { return nodes.isEmpty() && loops.isEmpty() && multithread.isEmpty(); }
};

} // namespace orvane
