#pragma once

#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_function.h"

#include <QGraphicsScene>
#include <QStringList>
#include <memory>

// A headless canvas with function nodes built from Python sources, as the engine sees them.
namespace orvane::testing {

class GraphFixture {
public:
    QGraphicsScene scene;

    // A custom node `name` whose function has `parameters`; it returns a value unless
    // `has_return` is false.
    SimpleNodeItem* add(const QString& name, const QString& source,
                        const QStringList& parameters = {}, bool has_return = true,
                        bool custom = true) {
        auto func = std::make_shared<NodeFunction>();
        func->name = name;
        func->source = source;
        func->is_custom = custom;
        func->has_return = has_return;
        for (const QString& parameter : parameters) {
            NodeParameter p;
            p.name = parameter;
            func->parameters << p;
        }
        auto* node = new SimpleNodeItem(name, func);
        scene.addItem(node);
        node->setup_ports();
        return node;
    }

    // A wire from `from`'s output to the input `port` of `to`.
    ConnectionItem* wire(SimpleNodeItem* from, SimpleNodeItem* to, const QString& port) {
        return connect_ports(from->output_ports.first(), to->input_port(port));
    }
};

} // namespace orvane::testing
