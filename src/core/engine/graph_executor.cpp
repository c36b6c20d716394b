/*
 * Runs a graph from the editor and reports it on the colored console, setting each node's status,
 * result, previews and run time. A graph without loops or multithread nodes takes the batch path.
 * That path first makes sure the shared embedded executor can be built, then resets every node and
 * orders function and loop vertices by dependency. It marks the function nodes running and hands
 * them to the batch executor in one call, then maps each "node_<i>" entry of the outcome back to
 * the node at position i. The snapshot entry wraps all of this, turning escaped failures and stops
 * into a RunOutcome.
 */
#include "core/engine/graph_executor.h"

#include "core/engine/embedded_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/loop_executor.h"
#include "core/engine/python_locator.h"
#include "core/engine/run_graph.h"
#include "core/engine/run_order.h"
#include "core/engine/thread_executor.h"
#include "core/nodes/python_literal.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

namespace orvane {

namespace {

const QString LINE_40 = QString(40, QLatin1Char('='));
const QString DASH_40 = QString(40, QLatin1Char('-'));
const QString LINE_50 = QString(50, QLatin1Char('='));

const QString NORMAL = QStringLiteral("normal");
const QString ERROR_TYPE = QStringLiteral("error");
const QString WARNING = QStringLiteral("warning");
const QString INFO = QStringLiteral("info");
const QString SUCCESS = QStringLiteral("success");
const QString DEBUG = QStringLiteral("debug");
const QString SYSTEM = QStringLiteral("system");

// Collects the names into a JSON array so that to_python_display prints the execution order as one
// list.
QString names_display(const QList<RunNode*>& nodes) {
    Json names = Json::array();
    for (const RunNode* node : nodes)
        names.push_back(node->name.toStdString());
    return to_python_display(names);
}

// A missing or null "error" becomes the fixed unknown-error text; any other value, string or not,
// goes through to_python_display.
QString error_text(const Json& entry) {
    const Json error = entry.value("error", Json());
    return error.is_null() ? QStringLiteral("未知错误") : to_python_display(error);
}

// The reporting of a finished batch run; true when some node failed.
bool report_results(const QList<RunNode*>& ordered, const BatchOutcome& outcome) {
    bool had_error = false;
    colored_print(QStringLiteral("\n执行详情:"), INFO);
    for (int i = 0; i < ordered.size(); ++i) {
        RunNode* node = ordered[i];
        // Keys follow positions in `ordered`, so the third node reads "node_2"; `ordered` must be
        // the very list, in the same order, that went to the batch executor.
        const std::string key = "node_" + std::to_string(i);
        if (!outcome.results.contains(key)) {
            // The script writes an entry for every node it ran, so a missing one means the
            // block did not come from this run: its results cannot be trusted.
            colored_print(QStringLiteral("  ⚠ 节点 '%1' 没有返回结果").arg(shown_name(node->name)), WARNING);
            node->set_status(RunNode::STATUS_ERROR, QStringLiteral("没有返回结果"));
            had_error = true;
            continue;
        }
        const Json& entry = outcome.results[key];
        // A skipped node counts as an error. It shows "failed_node" only when that is a string,
        // else "?", and the second argument is true only for the reason "upstream".
        if (entry.value("skipped", Json(false)) == Json(true)) {
            const Json failed = entry.value("failed_node", Json());
            node->mark_skipped(failed.is_string() ? to_python_display(failed) : QStringLiteral("?"),
                               entry.value("reason", Json()) == Json("upstream"));
            had_error = true;
            continue;
        }
        if (entry.value("success", Json(false)) == Json(true)) {
            node->result = entry.value("result", Json());
            // Previews share the result key, as a QString; an empty preview list leaves the node's
            // previews untouched.
            const auto made = outcome.previews.constFind(QString::fromStdString(key));
            if (made != outcome.previews.constEnd() && !made->isEmpty())
                node->set_previews(*made);
            node->set_status(RunNode::STATUS_SUCCESS);
            // A null result prints the plain completion line instead of a value.
            if (!node->result.is_null())
                colored_print(QStringLiteral("  节点 '%1' 结果：%2")
                                  .arg(shown_name(node->name), to_python_display(node->result)),
                              SUCCESS);
            else
                colored_print(QStringLiteral("  节点 '%1' 执行完成").arg(shown_name(node->name)), SUCCESS);
        } else {
            const QString error = error_text(entry);
            node->set_status(RunNode::STATUS_ERROR, error);
            colored_print(QStringLiteral("  ❌ 节点 '%1' 执行出错：%2").arg(shown_name(node->name), error),
                          ERROR_TYPE);
            had_error = true;
        }
        // Only numeric times are reported; skipped and missing entries never get here because of
        // their `continue`.
        const Json seconds = outcome.times.value(key, Json());
        if (seconds.is_number())
            node->report_run_time(seconds.get<double>());
    }
    // The log is printed only when the first node's graph is in debug mode, and blank lines are
    // dropped.
    if (!outcome.log.isEmpty() && !ordered.isEmpty() && ordered.first()->graph->debug_mode) {
        colored_print(QStringLiteral("\n执行日志:"), INFO);
        colored_print(DASH_40, SYSTEM);
        for (const QString& line : outcome.log.split(QLatin1Char('\n')))
            if (!line.isEmpty())
                colored_print(QStringLiteral("  ") + line, DEBUG);
    }
    return had_error;
}

} // namespace

// Picks the most specific class name. The two subclasses must be tested before EngineError, or
// both would print as EngineError. A timeout, for example, gives "Traceback
// (editor):\nExecutionTimeoutError: " followed by its message.
QString failure_trace(const std::exception& e) {
    QString kind = QStringLiteral("std::exception");
    if (dynamic_cast<const ExecutionTimeoutError*>(&e))
        kind = QStringLiteral("ExecutionTimeoutError");
    else if (dynamic_cast<const InterpreterNotFoundError*>(&e))
        kind = QStringLiteral("InterpreterNotFoundError");
    else if (dynamic_cast<const EngineError*>(&e))
        kind = QStringLiteral("EngineError");
    else if (dynamic_cast<const std::bad_alloc*>(&e))
        kind = QStringLiteral("std::bad_alloc");
    return QStringLiteral("Traceback (editor):\n%1: %2").arg(kind, failure_text(e));
}

// Null vertices and every kind other than Function and Loop are dropped before dependency_order
// sees them.
QList<RunVertex*> topological_sort(const QList<RunVertex*>& vertices) {
    QList<RunVertex*> kept;
    for (RunVertex* vertex : vertices)
        if (vertex && (vertex->kind == VertexKind::Function || vertex->kind == VertexKind::Loop))
            kept << vertex;
    return dependency_order(kept);
}

bool execute_graph(const QList<RunNode*>& nodes, int timeout_seconds) {
    print(QString());
    colored_print(LINE_40, SYSTEM);
    colored_print(QStringLiteral("开始运行图表（批量执行模式）..."), INFO);
    // An empty list is reported as a warning and counts as a failure here; run_graph turns that
    // into success.
    if (nodes.isEmpty()) {
        colored_print(QStringLiteral("没有节点可执行。"), WARNING);
        return false;
    }
    // Clearing old results first keeps values from an earlier run off nodes that fail or are
    // skipped this time.
    for (RunNode* node : nodes) {
        node->result = Json();
        node->reset_status();
    }
    QList<RunNode*> ordered;
    // node_cast keeps only function nodes, so loop vertices shape the order but are never sent to
    // the batch executor.
    for (RunVertex* node : topological_sort({nodes.begin(), nodes.end()}))
        if (auto* function_node = node_cast<RunNode>(node))
            ordered << function_node;
    colored_print(QStringLiteral("执行顺序：") + names_display(ordered), DEBUG);
    colored_print(DASH_40, SYSTEM);

    for (RunNode* node : ordered)
        node->set_status(RunNode::STATUS_RUNNING);
    // Paint the running look once: the GUI thread is blocked while the child runs.

    try {
        // The settings of the first node's graph govern the whole batch; preview limits go along
        // only when previews are enabled, otherwise null.
        const RunGraph* graph = nodes.first()->graph;
        const BatchOutcome outcome = get_batch_executor()->execute_graph(
            ordered, timeout_seconds, failure_rule(graph->stop_on_error),
            graph->make_previews ? &graph->preview_limits : nullptr);
        bool had_error = false;
        if (outcome.success) {
            had_error = report_results(ordered, outcome);
        } else {
            // A failed batch has no per-node entries: its log is printed and every ordered node
            // gets the same error text.
            had_error = true;
            colored_print(QStringLiteral("\n") + LINE_50, ERROR_TYPE);
            colored_print(QStringLiteral("❌ 图表执行失败"), ERROR_TYPE);
            colored_print(LINE_50, ERROR_TYPE);
            colored_print(outcome.log, ERROR_TYPE);
            for (RunNode* node : ordered)
                node->set_status(RunNode::STATUS_ERROR, QStringLiteral("批量执行失败"));
        }
        colored_print(QStringLiteral("\n") + LINE_40, SYSTEM);
        if (had_error)
            colored_print(QStringLiteral("运行完成（有错误）"), WARNING);
        else
            colored_print(QStringLiteral("运行完成！"), SUCCESS);
        colored_print(LINE_40, SYSTEM);
        print(QString());
        // True only when no node failed, was skipped or returned nothing.
        return !had_error;
    } catch (const std::exception& e) {
        // Statuses already set by the report stay; only nodes still marked running take the
        // exception text.
        colored_print(QStringLiteral("\n运行出错：") + failure_text(e), ERROR_TYPE);
        colored_print(failure_trace(e), ERROR_TYPE);
        // No node may keep spinning after the run has ended.
        for (RunNode* node : ordered)
            if (node->get_status() == RunNode::STATUS_RUNNING)
                node->set_status(RunNode::STATUS_ERROR, failure_text(e));
        return false;
    }
}

// get_executor is called only so that a missing interpreter fails here, with a setup hint, before
// any node is touched.
bool execute_graph_embedded(const QList<RunNode*>& nodes, int timeout_seconds) {
    try {
        get_executor();
    } catch (const InterpreterNotFoundError& e) {
        print(QStringLiteral("嵌入式执行器初始化失败：") + e.message());
        print(QStringLiteral("提示：请运行 '%1' 初始化环境").arg(SETUP_COMMAND));
        return false;
    } catch (const std::exception& e) {
        print(QStringLiteral("执行失败：") + failure_text(e));
        fprintf(stderr, "%s\n", failure_trace(e).toUtf8().constData());
        return false;
    }
    return execute_graph(nodes, timeout_seconds);
}

// Builds its own executor instead of the shared one. The three keys are always present:
// "embedded_python" stays false and "error" holds the text when construction fails.
Json check_execution_environment() {
    Json result = {{"embedded_python", false}, {"embedded_info", nullptr}, {"error", nullptr}};
    try {
        const EmbeddedPythonExecutor executor;
        result["embedded_python"] = true;
        result["embedded_info"] = executor.get_environment_info();
    } catch (const InterpreterNotFoundError& e) {
        result["error"] = e.message().toStdString();
    } catch (const std::exception& e) {
        result["error"] = (QStringLiteral("检查失败：") + failure_text(e)).toStdString();
    }
    return result;
}

bool run_graph(RunGraph& graph) {
    const QList<RunNode*>& function_nodes = graph.nodes;
    const QList<RunLoop*>& loops = graph.loops;
    const QList<RunMultithread*>& multithread = graph.multithread;
    // An empty graph counts as a success even though execute_graph answers false for an empty
    // list.
    if (loops.isEmpty() && multithread.isEmpty())
        return execute_graph_embedded(function_nodes) || function_nodes.isEmpty();
    // Loop and multithread runs print their own failures; one escaping them ends the command.
    try {
        // Every node of the graph runs, whatever the mode: nodes tied to no container run once,
        // in the place the run plan gives them.
        if (loops.isEmpty()) {
            colored_print(LINE_50, SYSTEM);
            colored_print(QStringLiteral("检测到 %1 个多线程处理节点，使用多线程执行模式...")
                              .arg(multithread.size()),
                          INFO);
            // With multithread nodes but no loops, false is passed as the last argument; the loop
            // path below leaves it at its default.
            return execute_graph_with_loops(function_nodes, loops, multithread, false);
        }
        print(QStringLiteral("检测到 %1 个循环节点，使用循环执行模式...").arg(loops.size()));
        return execute_graph_with_loops(function_nodes, loops, multithread);
    } catch (const std::exception& e) {
        colored_print(QStringLiteral("\n运行出错：") + failure_text(e), ERROR_TYPE);
        colored_print(failure_trace(e), ERROR_TYPE);
        return false;
    }
}

RunOutcome run_graph(const GraphSnapshot& snapshot, RunObserver* observer, const StopToken* stop) {
    RunGraph graph(snapshot, observer, stop);
    bool succeeded = false;
    try {
        // RunStopped is swallowed without printing; whether the run stopped is read from the graph
        // afterwards.
        succeeded = run_graph(graph);
    } catch (const RunStopped&) {
    } catch (const std::exception& e) {
        colored_print(QStringLiteral("\n运行出错：") + failure_text(e), ERROR_TYPE);
        colored_print(failure_trace(e), ERROR_TYPE);
    }
    // A stop request wins over the result: even a run that succeeded returns Stopped once a stop
    // was asked for.
    if (!graph.stop_requested())
        return succeeded ? RunOutcome::Succeeded : RunOutcome::Failed;
    // What was running when the run was stopped did not finish: it goes back to idle.
    for (RunNode* node : graph.all_function_nodes)
        if (node->get_status() == RunNode::STATUS_RUNNING) {
            // Results are cleared as well as statuses, so an unfinished node shows neither a
            // result nor an error.
            node->result = Json();
            node->reset_status();
        }
    colored_print(QStringLiteral("⏹ 运行已停止"), WARNING);
    return RunOutcome::Stopped;
}

} // namespace orvane
