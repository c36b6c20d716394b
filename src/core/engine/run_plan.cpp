/*
 * Builds a RunPlan in three passes. First it gives each function node to at most one container, as
 * an element node or a result node. Then it pulls unowned upstream feeders into each container's
 * element nodes. Last it groups nodes and containers into units and orders the units by in-degree
 * counting over the wires between them. collected_node picks the element node whose result each
 * iteration gives back, and the RunPlan accessors only read the finished step list.
 */
#include "core/engine/run_plan.h"

#include "core/engine/iteration_support.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/run_graph.h"

#include <QQueue>
#include <QSet>
#include <algorithm>

namespace orvane {

namespace {

// Only wires that starts_at matches for this container and port name count; wires from other
// vertices are ignored.
bool fed_by(const RunNode* node, const RunVertex* container, const QString& port_name) {
    for (RunPort* port : node->input_ports)
        for (RunWire* wire : port->connections)
            if (starts_at(wire, container, port_name))
                return true;
    return false;
}

// A target that is not a function node casts to null and is never found in `targets`.
bool feeds_any(const RunNode* node, const QList<RunNode*>& targets) {
    for (RunPort* port : node->output_ports)
        for (RunWire* wire : port->connections)
            if (wire->end_port &&
                targets.contains(node_cast<RunNode>(wire->end_port->parent_node)))
                return true;
    return false;
}

// One thing the steps run: a node once, or a container with its element and result nodes.
struct Unit {
    int anchor = 0; // canvas position of the node or container
    RunNode* node = nullptr;
    // Index into `containers` for a container unit; -1 for a unit that is a single node.
    int container = -1;
    // Every vertex the unit runs; a wire from outside the unit into any of them makes the unit
    // wait.
    QList<const RunVertex*> members;
};

} // namespace

RunNode* collected_node(const RunVertex* container, const QList<RunNode*>& ordered) {
    if (ordered.isEmpty())
        return nullptr;
    // Scanning from the end makes the latest match win. For a loop with [A, B, C] whose iteration
    // port feeds A and C, k=2 returns C. For a multithread node with [A, B] and a wire A→B, B
    // feeds no element node, so B is returned.
    for (qsizetype k = ordered.size() - 1; k >= 0; --k) {
        const bool stands_for_iteration = container->kind == VertexKind::Loop
                                              ? fed_by(ordered[k], container, ITERATION_PORT)
                                              : !feeds_any(ordered[k], ordered);
        if (stands_for_iteration)
            return ordered[k];
    }
    // Reached when nothing matches, for example a loop whose frame members are not wired from its
    // iteration port.
    return ordered.last();
}

const ContainerPlan* RunPlan::plan_of(const RunVertex* container) const {
    for (const ContainerPlan& plan : containers)
        if (plan.container == container)
            return &plan;
    return nullptr;
}

QList<RunNode*> RunPlan::once_nodes() const {
    QList<RunNode*> nodes;
    for (const PlanStep& step : steps)
        if (step.node)
            nodes << step.node;
    return nodes;
}

QList<RunNode*> RunPlan::nodes_before_containers() const {
    QList<RunNode*> nodes;
    for (const PlanStep& step : steps) {
        // A container step has a null node, so the walk stops at the first container step.
        if (!step.node)
            break;
        nodes << step.node;
    }
    return nodes;
}

QList<RunNode*> RunPlan::nodes_after_containers() const {
    QList<RunNode*> nodes;
    bool after = false;
    for (const PlanStep& step : steps) {
        // Once set, `after` stays set, so once-run nodes between later containers are included
        // too.
        after = after || step.container >= 0;
        if (after && step.node)
            nodes << step.node;
    }
    return nodes;
}

RunPlan plan_run(const QList<RunNode*>& nodes, const QList<RunContainer*>& containers) {
    RunPlan plan;
    const QSet<RunNode*> allowed(nodes.begin(), nodes.end());

    // Ownership: element nodes first (a node behind two iteration ports belongs to the first
    // container), then result nodes.
    QHash<const RunNode*, int> owner;
    QList<QList<RunNode*>> bodies(containers.size());
    QList<QList<RunNode*>> tails(containers.size());
    for (int c = 0; c < containers.size(); ++c) {
        RunContainer* container = containers[c];
        // These are the nodes wired to the iteration port; a loop then adds its frame members that
        // are among `nodes`.
        QList<RunNode*> start = _direct_nodes(container, ITERATION_PORT, nodes);
        if (auto* loop = node_cast<RunLoop>(container))
            for (RunNode* member : loop->nodes())
                if (allowed.contains(member) && !start.contains(member))
                    start << member;
        // Earlier containers claim first, so a node downstream of the iteration ports of both
        // containers 0 and 1 belongs to container 0.
        for (RunNode* node : _downstream_closure(start, nodes))
            if (!owner.contains(node)) {
                owner.insert(node, c);
                bodies[c] << node;
            }
    }
    // This pass runs after every element node is claimed. So a node downstream of container 0's
    // aggregated-result port and of container 1's iteration port becomes an element node of
    // container 1, not a result node of container 0.
    for (int c = 0; c < containers.size(); ++c)
        for (RunNode* node :
             _downstream_closure(_direct_nodes(containers[c], AGGREGATE_PORT, nodes), nodes))
            if (!owner.contains(node)) {
                owner.insert(node, c);
                tails[c] << node;
            }

    // Nodes that feed element nodes and belong to no container run with them.
    QSet<const RunNode*> feeders;
    for (int c = 0; c < containers.size(); ++c) {
        QList<RunNode*> elements = bodies[c];
        // `seen` is kept per container, so a feeder shared by two containers joins both element
        // lists; `feeders` only records that it gets no unit of its own.
        QSet<RunNode*> seen(elements.begin(), elements.end());
        QQueue<RunNode*> queue;
        for (RunNode* node : elements)
            queue.enqueue(node);
        while (!queue.isEmpty()) {
            RunNode* node = queue.dequeue();
            for (RunPort* port : node->input_ports)
                for (RunWire* wire : port->connections) {
                    auto* source = node_cast<RunNode>(wire_source(wire));
                    // The upward walk stops at non-function vertices, at nodes outside `nodes` and
                    // at nodes owned by a container.
                    if (!source || !allowed.contains(source) || owner.contains(source) ||
                        seen.contains(source))
                        continue;
                    seen.insert(source);
                    elements << source;
                    feeders.insert(source);
                    queue.enqueue(source);
                }
        }
        ContainerPlan container_plan;
        container_plan.container = containers[c];
        // Nodes that function_nodes_in_order leaves out go to on_cycle, which lets execution tell
        // nodes that cannot run apart from having no element nodes.
        container_plan.element_nodes = function_nodes_in_order(elements);
        for (RunNode* node : elements)
            if (!container_plan.element_nodes.contains(node))
                container_plan.on_cycle << node;
        container_plan.collected = collected_node(containers[c], container_plan.element_nodes);
        container_plan.result_nodes = function_nodes_in_order(tails[c]);
        plan.containers << container_plan;
    }

    // The units, in canvas order.
    QHash<const RunVertex*, int> position;
    if (!nodes.isEmpty() || !containers.isEmpty()) {
        // Every vertex shares one graph, so the first node or container is enough to give the
        // canvas order.
        const RunGraph* graph = !nodes.isEmpty() ? nodes.first()->graph : containers.first()->graph;
        for (int i = 0; i < graph->vertices_in_order.size(); ++i)
            position.insert(graph->vertices_in_order[i], i);
    }
    QList<Unit> units;
    for (RunNode* node : nodes) {
        if (owner.contains(node) || feeders.contains(node))
            continue;
        Unit unit;
        // A vertex missing from the canvas order gets position.size(), which sorts it after every
        // placed unit.
        unit.anchor = position.value(node, int(position.size()));
        unit.node = node;
        unit.members << node;
        units << unit;
    }
    for (int c = 0; c < containers.size(); ++c) {
        Unit unit;
        unit.anchor = position.value(containers[c], int(position.size()));
        unit.container = c;
        unit.members << containers[c];
        for (RunNode* node : plan.containers[c].element_nodes)
            unit.members << node;
        for (RunNode* node : plan.containers[c].result_nodes)
            unit.members << node;
        units << unit;
    }
    // The sort is stable, so units with equal anchors keep insertion order, with node units before
    // container units.
    std::stable_sort(units.begin(), units.end(),
                     [](const Unit& a, const Unit& b) { return a.anchor < b.anchor; });

    // Dependency order of the units: in-degree counting, first in first out, ties in canvas
    // order, as for plain runs. A node feeding element nodes of two containers sits in both
    // units; a unit never waits on itself.
    QHash<const RunVertex*, QList<int>> units_of;
    // A feeder shared by two containers maps to both units, so a wire from it makes each of them a
    // predecessor.
    for (int u = 0; u < units.size(); ++u)
        for (const RunVertex* member : units[u].members)
            units_of[member] << u;
    QList<QSet<int>> successors(units.size());
    QList<int> in_degree(units.size(), 0);
    // The container vertex is itself a member, so wires into its own inputs order it after their
    // sources.
    for (int u = 0; u < units.size(); ++u)
        for (const RunVertex* member : units[u].members)
            for (RunPort* port : member->input_ports)
                for (RunWire* wire : port->connections) {
                    const RunVertex* source = wire_source(wire);
                    if (!source || units[u].members.contains(source))
                        continue;
                    // A source in no unit adds no dependency. The successors set makes many wires
                    // between the same two units count once in in_degree.
                    for (int v : units_of.value(source))
                        if (v != u && !successors[v].contains(u)) {
                            successors[v].insert(u);
                            ++in_degree[u];
                        }
                }
    QQueue<int> ready;
    for (int u = 0; u < units.size(); ++u)
        if (in_degree[u] == 0)
            ready.enqueue(u);
    QList<int> order;
    while (!ready.isEmpty()) {
        const int u = ready.dequeue();
        order << u;
        QList<int> next(successors[u].begin(), successors[u].end());
        // Successors are released by unit index, which after the sort is canvas order, so ties
        // follow the canvas.
        std::sort(next.begin(), next.end());
        for (int v : next)
            if (--in_degree[v] == 0)
                ready.enqueue(v);
    }
    // Units never released sit on or behind a cycle. Container units among them are still
    // appended, last and in canvas order, while such node units are dropped.
    for (int u = 0; u < units.size(); ++u)
        if (!order.contains(u) && units[u].container >= 0)
            order << u;
    for (int u : order)
        plan.steps << PlanStep{units[u].node, units[u].container};
    return plan;
}

} // namespace orvane
