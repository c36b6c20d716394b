#pragma once

#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsScene>
#include <QList>

// A large canvas for benchmarks: `count` function nodes in rows of `columns`, 200 apart across
// and 100 down, each wired to the next.
namespace orvane::bench {

inline QList<SimpleNodeItem*>
build_wired_chain(QGraphicsScene& scene, const NodeFunctionPtr& function, int count, int columns) {
    QList<SimpleNodeItem*> nodes;
    nodes.reserve(count);
    for (int i = 0; i < count; ++i) {
        auto* node = new SimpleNodeItem(function->name, function, (i % columns) * 200.0,
                                        (i / columns) * 100.0);
        scene.addItem(node);
        node->setup_ports();
        nodes << node;
    }
    for (int i = 0; i + 1 < count; ++i)
        connect_ports(nodes[i]->output_ports.first(), nodes[i + 1]->input_ports.first());
    return nodes;
}

} // namespace orvane::bench
