/*
 * Builds the mutable run-time graph from a snapshot and records how failures spread through it.
 * The constructor turns each snapshot node, loop and multithread item into an owned vertex and
 * indexes them by id. It then creates one wire object per snapshot wire and lets each port claim
 * wires by index, so each linked wire knows both of its ports. Setters on nodes, loops and
 * containers change run state and then tell the observer if one is attached. note_failure and
 * blocker_of share the failed map and the first failure, which decide whether a vertex must be
 * skipped.
 */
#include "core/engine/run_graph.h"

#include "core/nodes/shown_name.h"
#include "utils/printing.h"

namespace orvane {

RunPort* RunVertex::input_port(const QString& name) const {
    // A linear search; with two ports of the same name the first listed wins.
    for (RunPort* port : input_ports)
        if (port->port_name == name)
            return port;
    return nullptr;
}

RunPort* RunVertex::output_port(const QString& name) const {
    for (RunPort* port : output_ports)
        if (port->port_name == name)
            return port;
    return nullptr;
}

RunNode::RunNode(const FunctionNodeSnapshot& snapshot, RunGraph* graph)
    : RunVertex(KIND, snapshot.id, graph), name(snapshot.name), func(snapshot.function),
      param_values(snapshot.param_values), is_custom_node(snapshot.is_custom_node),
      source_code(snapshot.source_code), runs(snapshot.runs) {}

void RunNode::set_status(NodeStatus status, const QString& error_message) {
    _status = status;
    // The node's own name becomes its recorded root, unless note_failure already holds a root for
    // it.
    if (status == STATUS_ERROR)
        graph->note_failure(this, name);
    if (RunObserver* observer = graph->observer())
        observer->node_status(id, status, result, error_message);
}

QString RunNode::mark_skipped(const QString& failed_node, bool upstream, const QString& indent) {
    const QString message =
        upstream ? QStringLiteral("已跳过：上游节点 '%1' 执行出错").arg(shown_name(failed_node))
                 : QStringLiteral("已跳过：节点 '%1' 执行出错，运行已停止").arg(shown_name(failed_node));
    // The result is cleared before set_status so the observer receives an empty result along with
    // the skipped status.
    result = ParamValue();
    // The skipped node is recorded under the original root, so nodes after it name that root too,
    // not this node.
    graph->note_failure(this, failed_node);
    set_status(NodeStatus::Skipped, message);
    colored_print(indent + QStringLiteral("⏭ 节点 '%1' ").arg(shown_name(name)) + message,
                  QStringLiteral("warning"));
    return message;
}

void RunNode::report_run_time(double seconds, const QString& indent) {
    // With show_execution_time off, nothing is printed and the observer is not told the time
    // either.
    if (!graph->show_execution_time)
        return;
    colored_print(indent + QStringLiteral("⏱ 节点 '%1' 耗时：").arg(shown_name(name)) + run_time_text(seconds),
                  QStringLiteral("info"));
    if (RunObserver* observer = graph->observer())
        observer->node_run_time(id, seconds);
}

void RunNode::set_param_value(const QString& port, const ParamValue& value) {
    // Replaces any earlier value stored for that port before the observer hears of it.
    param_values[port.toStdString()] = value;
    if (RunObserver* observer = graph->observer())
        observer->node_parameter(id, port, value);
}

void RunNode::set_previews(const NodePreviews& made) {
    previews = made;
    if (RunObserver* observer = graph->observer())
        observer->node_previews(id, previews);
}

void RunContainer::reset_execution_state() {
    // Results restart as an empty array.
    _results = ParamValue::array();
    if (RunObserver* observer = graph->observer())
        observer->container_reset(id);
}

void RunContainer::publish_results() {
    if (RunObserver* observer = graph->observer())
        observer->container_results(id, _results);
}

RunLoop::RunLoop(const LoopSnapshot& snapshot, RunGraph* graph)
    : RunContainer(KIND, snapshot.id, graph, snapshot.name), settings(snapshot.settings) {}

void RunLoop::_report_settings() {
    if (RunObserver* observer = graph->observer())
        observer->loop_settings(id, settings);
}

void RunLoop::set_range_start(const ParamValue& value) {
    // Each range and list setter changes one setting and then reports the whole settings to the
    // observer.
    settings.set_range_start(value);
    _report_settings();
}

void RunLoop::set_range_end(const ParamValue& value) {
    settings.set_range_end(value);
    _report_settings();
}

void RunLoop::set_range_step(const ParamValue& value) {
    settings.set_range_step(value);
    _report_settings();
}

void RunLoop::set_list_data(const ParamValue& value) {
    settings.set_list_data(value);
    _report_settings();
}

RunMultithread::RunMultithread(const MultithreadSnapshot& snapshot, RunGraph* graph)
    : RunContainer(KIND, snapshot.id, graph, snapshot.name), settings(snapshot.settings) {}

RunGraph::RunGraph(const GraphSnapshot& snapshot, RunObserver* observer, const StopToken* stop)
    : debug_mode(snapshot.debug_mode), stop_on_error(snapshot.stop_on_error),
      show_execution_time(snapshot.show_execution_time), dask_scheduler(snapshot.dask_scheduler),
      make_previews(snapshot.make_previews), preview_limits(snapshot.preview_limits),
      _observer(observer), _stop(stop) {
    // Each entry pairs a vertex with the snapshot it came from and points into `snapshot`, so it
    // is only used inside this constructor.
    QList<std::pair<RunVertex*, const VertexSnapshot*>> made;
    for (const FunctionNodeSnapshot& node : snapshot.nodes) {
        auto* vertex = new RunNode(node, this);
        _vertices.emplace_back(vertex);
        all_function_nodes << vertex;
        // Every function node joins all_function_nodes, but only those whose runs flag is set join
        // nodes.
        if (vertex->runs)
            nodes << vertex;
        made << std::pair<RunVertex*, const VertexSnapshot*>{vertex, &node};
    }
    for (const LoopSnapshot& loop : snapshot.loops) {
        auto* vertex = new RunLoop(loop, this);
        _vertices.emplace_back(vertex);
        loops << vertex;
        made << std::pair<RunVertex*, const VertexSnapshot*>{vertex, &loop};
    }
    for (const MultithreadSnapshot& item : snapshot.multithread) {
        auto* vertex = new RunMultithread(item, this);
        _vertices.emplace_back(vertex);
        multithread << vertex;
        made << std::pair<RunVertex*, const VertexSnapshot*>{vertex, &item};
    }
    _by_id.reserve(made.size());
    // A later vertex with the same id replaces an earlier one in the index.
    for (const auto& [vertex, source] : made)
        _by_id.insert(vertex->id, vertex);
    vertices_in_order.reserve(snapshot.item_order.size());
    // Ids in item_order that match no vertex are dropped from the order.
    for (ItemId id : snapshot.item_order)
        if (RunVertex* found = vertex(id))
            vertices_in_order << found;
    // loops[i] belongs to snapshot.loops[i] because loops was filled in snapshot order; members
    // that are not function nodes, for which node_cast gives null, are left out.
    for (int i = 0; i < snapshot.loops.size(); ++i)
        for (ItemId member : snapshot.loops[i].members)
            if (auto* node = node_cast<RunNode>(vertex(member)))
                loops[i]->_members << node;

    // Every wire becomes one object; each port lists the wires the snapshot names at it, in
    // their order there.
    for (const WireSnapshot& wire : snapshot.wires) {
        Q_UNUSED(wire);
        // The port snapshots name wires by index into this list, so every wire exists before the
        // first port links to one.
        _wires.emplace_back();
    }
    for (const auto& [vertex, source] : made)
        _make_ports(vertex, *source);
    // Wires whose ends did not both come with the snapshot stay unlinked and unlisted.
    for (const auto& [vertex, source] : made) {
        // Both port lists of every vertex are filtered, since a wire with only one end set is
        // already listed at that end.
        for (RunPort* port : vertex->input_ports)
            port->connections.removeIf([](RunWire* w) { return !w->start_port || !w->end_port; });
        for (RunPort* port : vertex->output_ports)
            port->connections.removeIf([](RunWire* w) { return !w->start_port || !w->end_port; });
    }
}

void RunGraph::_make_ports(RunVertex* vertex, const VertexSnapshot& snapshot) {
    const auto make = [this, vertex](const PortSnapshot& port_snapshot, bool input) {
        _ports.emplace_back();
        RunPort* port = &_ports.back();
        port->parent_node = vertex;
        port->input = input;
        port->port_name = port_snapshot.name;
        for (int index : port_snapshot.wires) {
            // An out-of-range index is ignored, leaving that wire end unset.
            if (index < 0 || index >= int(_wires.size()))
                continue;
            RunWire* wire = &_wires[size_t(index)];
            (input ? wire->end_port : wire->start_port) = port;
            port->connections << wire;
        }
        return port;
    };
    for (const PortSnapshot& port : snapshot.inputs)
        vertex->input_ports << make(port, true);
    for (const PortSnapshot& port : snapshot.outputs)
        vertex->output_ports << make(port, false);
}

void RunGraph::check_stop() const {
    // A stop is thrown as RunStopped, so it unwinds whatever called this rather than returning.
    if (stop_requested())
        throw RunStopped{};
}

std::optional<RunGraph::Blocker> RunGraph::blocker_of(const RunVertex* vertex) const {
    for (const RunPort* port : vertex->input_ports)
        for (const RunWire* wire : port->connections) {
            // Only the direct sources of the vertex's inputs are checked, and a failed source
            // yields its root. If A fails and B after it is skipped under root A, then C after B
            // also sees A.
            const RunVertex* source = wire->start_port ? wire->start_port->parent_node : nullptr;
            const auto failed = _failed.constFind(source);
            if (source && failed != _failed.constEnd())
                return Blocker{failed.value(), true};
        }
    // With stop_on_error, any earlier failure in the run blocks this vertex too, with upstream
    // false so the message says the run stopped.
    if (stop_on_error && !_first_failure.isEmpty())
        return Blocker{_first_failure, false};
    return std::nullopt;
}

void RunGraph::note_failure(const RunVertex* vertex, const QString& root) {
    // Only the first root recorded for a vertex is kept, and _first_failure is set once for the
    // whole run.
    if (_failed.contains(vertex))
        return;
    _failed.insert(vertex, root);
    if (_first_failure.isEmpty())
        _first_failure = root;
}

} // namespace orvane
