#pragma once

#include "core/engine/graph_snapshot.h"
#include "core/engine/run_observer.h"
#include "core/engine/stop_token.h"
#include "core/nodes/loop_settings.h"
#include "core/nodes/multithread_settings.h"
#include "core/nodes/node_status.h"

#include <QHash>
#include <QList>
#include <deque>
#include <memory>
#include <optional>

// The engine's working copy of a graph: built from a snapshot, linked by pointers the way the
// canvas is (vertices, ports, wires), holding what a run changes (results, statuses, collected
// results, settings taken from wires). Every change of a status or of collected results is
// reported to the run's observer. Owned by one run; only the run's thread touches it, except
// that multithread workers read the scripts made from it before they start.
namespace orvane {

class RunGraph;
class RunVertex;
struct RunWire;

struct RunPort {
    RunVertex* parent_node = nullptr;
    bool input = true;
    QString port_name;
    QList<RunWire*> connections; // in the order they were made
};

struct RunWire {
    RunPort* start_port = nullptr; // an output port
    RunPort* end_port = nullptr;   // an input port
};

enum class VertexKind { Function, Loop, Multithread };

class RunVertex {
public:
    virtual ~RunVertex() = default;

    const VertexKind kind;
    const ItemId id;
    RunGraph* const graph;
    QList<RunPort*> input_ports;
    QList<RunPort*> output_ports;

    RunPort* input_port(const QString& name) const;
    RunPort* output_port(const QString& name) const;

protected:
    RunVertex(VertexKind kind, ItemId id, RunGraph* graph) : kind(kind), id(id), graph(graph) {}
};

class RunLoop;

class RunNode : public RunVertex {
public:
    static constexpr VertexKind KIND = VertexKind::Function;
    static constexpr NodeStatus STATUS_IDLE = NodeStatus::Idle;
    static constexpr NodeStatus STATUS_RUNNING = NodeStatus::Running;
    static constexpr NodeStatus STATUS_SUCCESS = NodeStatus::Success;
    static constexpr NodeStatus STATUS_ERROR = NodeStatus::Error;

    RunNode(const FunctionNodeSnapshot& snapshot, RunGraph* graph);

    QString name;
    NodeFunctionPtr func;
    ParamValue param_values;
    bool is_custom_node = false;
    QString source_code;
    bool runs = true;
    ParamValue result;
    NodePreviews previews;

    // Records the status and reports it with the current result.
    void set_status(NodeStatus status, const QString& error_message = QString());
    NodeStatus get_status() const { return _status; }
    // Stores a parameter value and reports it.
    void set_param_value(const QString& port, const ParamValue& value);
    // Stores the previews of the node's result and reports them.
    void set_previews(const NodePreviews& previews);
    void reset_status() { set_status(STATUS_IDLE); }
    // Marks the node skipped because `failed_node` failed; `upstream` tells whether the node
    // depends on it (else the run stopped at that failure). Prints the line saying so, indented
    // by `indent`, and returns the message.
    QString mark_skipped(const QString& failed_node, bool upstream,
                         const QString& indent = QStringLiteral("  "));
    // When the run shows run times: prints "{indent}⏱ 节点 '{name}' 耗时：{time}" and reports the
    // time to the observer.
    void report_run_time(double seconds, const QString& indent = QStringLiteral("  "));

private:
    NodeStatus _status = NodeStatus::Idle;
};

// What loops and multithread nodes share: a name and the results they collect. Resetting and
// publishing report to the observer; adding does not.
class RunContainer : public RunVertex {
public:
    QString loop_name() const { return _name; }

    void reset_execution_state();
    void add_result(const ParamValue& value) { _results.push_back(value); }
    ParamValue& get_aggregated_result() { return _results; }
    void publish_results();

protected:
    RunContainer(VertexKind kind, ItemId id, RunGraph* graph, const QString& name)
        : RunVertex(kind, id, graph), _name(name) {}

    QString _name;
    ParamValue _results = ParamValue::array();
};

class RunLoop : public RunContainer {
public:
    static constexpr VertexKind KIND = VertexKind::Loop;
    static inline const QString LOOP_TYPE_RANGE = LoopSettings::LOOP_TYPE_RANGE;
    static inline const QString LOOP_TYPE_LIST = LoopSettings::LOOP_TYPE_LIST;

    RunLoop(const LoopSnapshot& snapshot, RunGraph* graph);

    QString loop_type() const { return settings.loop_type; }
    QString list_data() const { return settings.list_data; }
    // The checking setters of the settings; each reports the loop's new settings.
    void set_range_start(const ParamValue& value);
    void set_range_end(const ParamValue& value);
    void set_range_step(const ParamValue& value);
    void set_list_data(const ParamValue& value);
    ParamValue get_iterator_values() const { return settings.iterator_values(_name); }

    // Member function nodes, in the order of the snapshot.
    QList<RunNode*> nodes() const { return _members; }

    LoopSettings settings;

private:
    friend class RunGraph;
    void _report_settings();
    QList<RunNode*> _members;
};

class RunMultithread : public RunContainer {
public:
    static constexpr VertexKind KIND = VertexKind::Multithread;
    static inline const QString ORDER_INPUT = MultithreadSettings::ORDER_INPUT;
    static inline const QString ORDER_COMPLETION = MultithreadSettings::ORDER_COMPLETION;

    RunMultithread(const MultithreadSnapshot& snapshot, RunGraph* graph);

    ParamValue get_input_list() const { return settings.parsed_input_list(); }
    int get_thread_count() const { return settings.thread_count; }
    QString get_return_order() const { return settings.return_order; }

    MultithreadSettings settings;
};

// The vertex as a T, or nullptr when it is of another kind (or null).
template <typename T> T* node_cast(RunVertex* vertex) {
    return vertex && vertex->kind == T::KIND ? static_cast<T*>(vertex) : nullptr;
}
template <typename T> const T* node_cast(const RunVertex* vertex) {
    return vertex && vertex->kind == T::KIND ? static_cast<const T*>(vertex) : nullptr;
}

class RunGraph {
public:
    // `observer` and `stop` may be null; both must outlive the graph.
    RunGraph(const GraphSnapshot& snapshot, RunObserver* observer = nullptr,
             const StopToken* stop = nullptr);
    RunGraph(const RunGraph&) = delete;
    RunGraph& operator=(const RunGraph&) = delete;

    // In snapshot order. `nodes` holds only the function nodes that run.
    QList<RunNode*> nodes;
    QList<RunNode*> all_function_nodes;
    QList<RunLoop*> loops;
    QList<RunMultithread*> multithread;
    // Every vertex in the canvas's item order.
    QList<RunVertex*> vertices_in_order;

    bool debug_mode = false;
    bool stop_on_error = true;
    bool show_execution_time = true;
    // The Dask scheduler that runs multithread elements; empty: this machine.
    QString dask_scheduler;
    bool make_previews = false;
    PreviewLimits preview_limits;

    RunVertex* vertex(ItemId id) const { return _by_id.value(id); }
    RunObserver* observer() const { return _observer; }
    const StopToken* stop() const { return _stop; }
    bool stop_requested() const { return orvane::stop_requested(_stop); }
    // Throws RunStopped when a stop was asked for.
    void check_stop() const;

    // Why a node or container must not start: the failed node at the root (a failed or skipped
    // vertex wired into one of its inputs) and true; or, when the run stops at its first
    // failure and one happened, that node and false. Nothing when it may start.
    struct Blocker {
        QString failed_node;
        bool upstream = false;
    };
    std::optional<Blocker> blocker_of(const RunVertex* vertex) const;
    // Records that `vertex` failed (root: its own name) or was skipped (root: the node that
    // failed); the first record of a vertex stands.
    void note_failure(const RunVertex* vertex, const QString& root);

private:
    QHash<const RunVertex*, QString> _failed;
    QString _first_failure;
    std::deque<std::unique_ptr<RunVertex>> _vertices;
    std::deque<RunPort> _ports;
    std::deque<RunWire> _wires;
    QHash<ItemId, RunVertex*> _by_id;
    RunObserver* _observer;
    const StopToken* _stop;

    void _make_ports(RunVertex* vertex, const VertexSnapshot& snapshot);
};

} // namespace orvane
