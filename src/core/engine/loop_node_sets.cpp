/*
 * Finds which function nodes a container runs by following the run graph's wires. _direct_nodes
 * picks the nodes wired from one named output port of the container. _downstream_closure widens
 * that set breadth first along output wires, staying inside the given node list. _upstream_closure
 * then adds every node feeding any of them, with no list limit. nodes_tied_to chains these three
 * steps once for the iteration port and once for the aggregate port, and nothing removes overlap,
 * so a node can appear in both sets. Two further helpers flag nodes that wait on outside work and
 * format node names as a Python list.
 */
#include "core/engine/loop_node_sets.h"

#include "core/engine/run_graph.h"
#include "core/nodes/python_literal.h"

#include <QQueue>
#include <QSet>

namespace orvane {

// Returns nullptr when either the wire or its start port is missing, so callers need to check only
// the result.
RunVertex* wire_source(const RunWire* wire) {
    return wire && wire->start_port ? wire->start_port->parent_node : nullptr;
}

bool starts_at(const RunWire* wire, const RunVertex* container, const QString& port_name) {
    return wire && wire->start_port && wire->start_port->parent_node == container &&
           wire->start_port->port_name == port_name;
}

// The port name is compared only after node_cast accepts the wire's source node as a loop.
bool starts_at_loop_port(const RunWire* wire, const QString& port_name) {
    return node_cast<RunLoop>(wire_source(wire)) && wire->start_port->port_name == port_name;
}

QList<RunNode*> _direct_nodes(const RunVertex* container, const QString& port_name,
                              const QList<RunNode*>& nodes) {
    QList<RunNode*> direct;
    for (RunNode* node : nodes) {
        // Skips the container itself, so a container wired into its own input is not counted. Also
        // skips repeats when `nodes` lists a node twice.
        if (static_cast<const RunVertex*>(node) == container || direct.contains(node))
            continue;
        // A node counts once any wire on any of its input ports comes from the port. The || stops
        // further starts_at calls for that node after the first match.
        bool fed = false;
        for (RunPort* port : node->input_ports)
            for (RunWire* wire : port->connections)
                fed = fed || starts_at(wire, container, port_name);
        if (fed)
            direct << node;
    }
    return direct;
}

QList<RunNode*> _downstream_closure(const QList<RunNode*>& start, const QList<RunNode*>& nodes) {
    // Nodes outside `nodes` are neither added nor walked past, so the walk stops at the edge of
    // the list.
    const QSet<RunNode*> allowed(nodes.begin(), nodes.end());
    QList<RunNode*> closure = start;
    // `seen` starts with the start nodes, so a wire looping back to them ends the walk there, and
    // each node is enqueued at most once.
    QSet<RunNode*> seen(start.begin(), start.end());
    QQueue<RunNode*> queue;
    for (RunNode* node : start)
        queue.enqueue(node);
    while (!queue.isEmpty()) {
        RunNode* node = queue.dequeue();
        for (RunPort* port : node->output_ports) {
            for (RunWire* wire : port->connections) {
                // A wire without an end port leads nowhere and is skipped.
                if (!wire->end_port)
                    continue;
                auto* target = node_cast<RunNode>(wire->end_port->parent_node);
                if (!target || !allowed.contains(target) || seen.contains(target))
                    continue;
                seen.insert(target);
                closure << target;
                queue.enqueue(target);
            }
        }
    }
    return closure;
}

// Unlike the downstream walk, no allowed list limits this one: any node feeding the set joins,
// even one outside the container's list, and its own feeders are walked in turn.
QList<RunNode*> _upstream_closure(const QList<RunNode*>& start) {
    QList<RunNode*> closure = start;
    QSet<RunNode*> seen(start.begin(), start.end());
    QQueue<RunNode*> queue;
    for (RunNode* node : start)
        queue.enqueue(node);
    while (!queue.isEmpty()) {
        RunNode* node = queue.dequeue();
        for (RunPort* port : node->input_ports) {
            for (RunWire* wire : port->connections) {
                // Sources that node_cast does not accept as RunNode are neither added nor walked
                // past.
                auto* source = node_cast<RunNode>(wire_source(wire));
                if (!source || seen.contains(source))
                    continue;
                seen.insert(source);
                closure << source;
                queue.enqueue(source);
            }
        }
    }
    return closure;
}

// Each set is ordered with the direct nodes first, then the downstream nodes in breadth-first
// order, then the upstream additions in the order the walk met them.
TiedNodes nodes_tied_to(const RunVertex* container, const QList<RunNode*>& nodes) {
    TiedNodes tied;
    tied.iteration_nodes = _upstream_closure(
        _downstream_closure(_direct_nodes(container, ITERATION_PORT, nodes), nodes));
    tied.result_nodes = _upstream_closure(
        _downstream_closure(_direct_nodes(container, AGGREGATE_PORT, nodes), nodes));
    return tied;
}

// The first match returns true. An empty list, or one with no match, returns false.
bool _has_async_nodes(const QList<RunNode*>& nodes) {
    for (const RunNode* node : nodes) {
        if (ASYNC_NODE_TYPES.contains(node->name))
            return true;
        // Only custom nodes with non-empty source are searched. The match is a case-sensitive
        // substring test, so a pattern inside a comment or a string literal counts too.
        if (!node->is_custom_node || node->source_code.isEmpty())
            continue;
        for (const QString& pattern : ASYNC_CODE_PATTERNS)
            if (node->source_code.contains(pattern, Qt::CaseSensitive))
                return true;
    }
    return false;
}

// Names pass through ParamValue and to_python_display, so quoting and escaping follow Python's
// list display.
QString name_list(const QList<RunNode*>& nodes) {
    ParamValue names = ParamValue::array();
    for (const RunNode* node : nodes)
        names.push_back(node->name.toStdString());
    return to_python_display(names);
}

} // namespace orvane
