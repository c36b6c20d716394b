/*
 * Orders vertices so each one comes after every vertex of the list wired into it, by in-degree
 * counting with a first-in first-out queue. A vertex whose count never reaches zero, because it is
 * on a cycle or behind one, is left out of the result.
 */
#include "core/engine/run_order.h"

#include "core/engine/run_graph.h"

#include <QHash>
#include <QQueue>

namespace orvane {

QList<RunVertex*> dependency_order(const QList<RunVertex*>& nodes) {
    QHash<const RunVertex*, int> in_degree;
    in_degree.reserve(nodes.size());
    for (RunVertex* node : nodes)
        in_degree.insert(node, 0);

    // The count is per wire, not per source: a node wired twice from one source starts at 2 and is
    // released only after both wires are consumed. Wires from vertices outside the list add
    // nothing, so they never hold a node back.
    for (RunVertex* node : nodes)
        for (RunPort* port : node->input_ports)
            for (RunWire* wire : port->connections)
                if (wire->end_port == port && wire->start_port &&
                    in_degree.contains(wire->start_port->parent_node))
                    ++in_degree[node];

    QQueue<RunVertex*> ready;
    // Seeding in list order is what makes ties come out in list order.
    for (RunVertex* node : nodes)
        if (in_degree.value(node) == 0)
            ready.enqueue(node);

    QList<RunVertex*> order;
    order.reserve(nodes.size());
    while (!ready.isEmpty()) {
        RunVertex* node = ready.dequeue();
        order << node;
        for (RunPort* port : node->output_ports)
            for (RunWire* wire : port->connections) {
                if (wire->start_port != port || !wire->end_port)
                    continue;
                RunVertex* target = wire->end_port->parent_node;
                auto it = in_degree.find(target);
                // Targets outside the list are not in the hash and are skipped. A target is
                // enqueued exactly once, when its last counted wire is consumed.
                if (it != in_degree.end() && --it.value() == 0)
                    ready.enqueue(target);
            }
    }
    return order;
}

} // namespace orvane
