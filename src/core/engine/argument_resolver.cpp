/*
 * Resolves a port's argument by walking its wires in order and returning the first one the rules
 * accept. When none does, the node's own stored value for the port is used.
 * leaves_default_to_python separately decides whether the port is left out of the call altogether.
 */
#include "core/engine/argument_resolver.h"

#include "core/engine/loop_node_sets.h"
#include "core/engine/run_graph.h"

namespace orvane {

namespace {

// Missing when the node holds nothing under the port's name; a stored null still counts as Stored.
Argument stored(const RunNode& node, const QString& port_name) {
    const auto own = node.param_values.find(port_name.toStdString());
    if (own == node.param_values.end())
        return {};
    return {Argument::Kind::Stored, *own, nullptr, nullptr};
}

} // namespace

Argument resolve_argument(const RunNode& node, const RunPort& port, const ArgumentRules& rules) {
    for (const RunWire* wire : port.connections) {
        RunVertex* source = wire->start_port ? wire->start_port->parent_node : nullptr;
        // A wire with no start port or no parent node is passed over, even with first_wire_only,
        // so the next wire becomes the first that counts.
        if (!source)
            continue;
        const QString& from_port = wire->start_port->port_name;
        const bool from_loop = source->kind == VertexKind::Loop;
        if (from_port == ITERATION_PORT &&
            (source == rules.iteration_source || (rules.any_loop_iteration && from_loop)))
            return {Argument::Kind::IterationValue, ParamValue(), nullptr, source};
        if (from_loop && from_port == AGGREGATE_PORT && rules.loop_aggregates)
            return {Argument::Kind::Aggregate, ParamValue(), nullptr, source};
        const auto* feeder = node_cast<RunNode>(source);
        // A wire from the node back to itself never hands over that node's own result or value.
        if (feeder && feeder != &node) {
            if (rules.has_result && rules.has_result(feeder))
                return {Argument::Kind::Result, ParamValue(), feeder, nullptr};
            if (rules.constants_from_values) {
                const auto value = feeder->param_values.find("value");
                if (value != feeder->param_values.end() && !value->is_null())
                    return {Argument::Kind::Literal, *value, nullptr, nullptr};
            }
        }
        // The first usable wire gave nothing, so the port gets Missing rather than falling back to
        // its stored value.
        if (rules.first_wire_only)
            return {};
    }
    return stored(node, port.port_name);
}

bool leaves_default_to_python(const RunNode& node, const RunPort& port) {
    if (!port.connections.isEmpty() || !node.func)
        return false;
    // A stored value, even null, means the argument is supplied from the node rather than left to
    // Python.
    if (node.param_values.is_object() && node.param_values.contains(port.port_name.toStdString()))
        return false;
    const NodeParameter* parameter = node.func->parameter(port.port_name);
    return parameter && parameter->default_is_expression();
}

} // namespace orvane
