// Batch mode and sequential mode of the loop run, and the loop script built from the canvas.

#include "core/engine/argument_resolver.h"
#include "core/engine/batch_executor.h"
#include "core/engine/child_process.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/graph_executor.h"
#include "core/engine/iteration_scripts.h"
#include "core/engine/iteration_support.h"
#include "core/engine/loop_executor.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/result_block.h"
#include "core/engine/run_graph.h"
#include "core/engine/run_plan.h"
#include "core/nodes/node_source_scanners.h"
#include "core/nodes/python_literal.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

#include "core/engine/child_lifetime.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <optional>

namespace orvane {

namespace {

// Console levels for colored_print: DEBUG for run order and per-iteration detail, INFO for mode
// and completion lines, ERROR for failures.
const QString DEBUG = QStringLiteral("debug");
const QString INFO = QStringLiteral("info");
const QString ERROR = QStringLiteral("error");

// Text of a value for console lines, in the Python form that to_python_display gives.
QString display(const ParamValue& value) {
    return to_python_display(value);
}

// Where in the order the node stands whose value an iteration gives back (the run plan's
// rule); -1 for an empty order.
int iteration_result_position(const RunLoop* loop, const QList<RunNode*>& ordered) {
    // indexOf gives -1 whenever the node chosen by collected_node is not in `ordered`. The script
    // builder then names "node_-1", and sequential mode takes it as no result.
    return int(ordered.indexOf(collected_node(loop, ordered)));
}

// Gives the Python expression text for one keyword argument of a node call in the loop script.
QString loop_argument(RunNode* node, RunPort* port, const QList<RunNode*>& ordered) {
    ArgumentRules rules;
    // With any_loop_iteration set, resolve_argument may answer IterationValue. That case becomes
    // the script's iterator_value variable.
    rules.any_loop_iteration = true;
    // A source counts as having a result only when it is in the run order. Wires from nodes
    // outside the run set therefore fall back to stored or literal values.
    rules.has_result = [&ordered](const RunNode* source) {
        return ordered.contains(const_cast<RunNode*>(source));
    };
    const Argument argument = resolve_argument(*node, *port, rules);
    switch (argument.kind) {
    case Argument::Kind::IterationValue:
        return QStringLiteral("iterator_value");
    case Argument::Kind::Result:
        // The source's entry is read from the script's results dict by its position in the order.
        // For a source at index 2 this gives results.get('node_2'), so a missing entry yields None
        // instead of raising.
        return QStringLiteral("results.get('node_%1')")
            .arg(ordered.indexOf(const_cast<RunNode*>(argument.source)));
    case Argument::Kind::Stored:
    case Argument::Kind::Literal:
        return to_python_literal(argument.value);
    // Any other kind of argument becomes Python None.
    default:
        return QStringLiteral("None");
    }
}

// What a loop script's block holds: one result per iteration and the failures of its nodes.
struct LoopBlock {
    // One entry per iteration; batch mode checks its count against the iteration count.
    ParamValue results;
    // Entries carrying "node", "iteration" and "error", read by report_iteration_failures.
    ParamValue errors;
    ParamValue times;        // seconds per "node_{K}", summed over the iterations
    ParamValue last_results; // "node_{K}" -> the node's result in the last iteration
    ParamValue previews;     // "node_{K}" -> the preview entries of its first iterations
};

// Runs the loop script and reads its block; a run whose block cannot be read fails.
LoopBlock run_loop_script(const QString& python_exe, const QString& script, const QString& token,
                          const StopToken* stop) {
    // The child runs in the interpreter's own folder with LOOP_SCRIPT_TIMEOUT_SECONDS converted to
    // milliseconds. The stop token lets a stop request end it.
    const ChildResult child = run_python_script(python_exe, script, QStringLiteral("orvane_loop"),
                                                QFileInfo(python_exe).absolutePath(),
                                                LOOP_SCRIPT_TIMEOUT_SECONDS * 1000, stop);
    // A stop is checked first, so a user stop surfaces as RunStopped rather than as a failure.
    // Start failure, timeout, crash and a nonzero exit follow, in that order.
    if (child.stopped)
        throw RunStopped{};
    if (!child.started)
        throw EngineError(QStringLiteral("执行失败: ") + child.error);
    if (child.timed_out)
        throw ExecutionTimeoutError(
            QStringLiteral("执行超时（%1秒）").arg(LOOP_SCRIPT_TIMEOUT_SECONDS));
    if (child.crashed)
        throw EngineError(crash_report(child));
    if (child.exit_code != 0)
        throw EngineError(child.std_err.isEmpty() ? child.std_out : child.std_err);

    // The block is searched for between markers built from this run's token, so anything else the
    // nodes print is not parsed.
    const ResultBlock block = read_result_block(child.std_out, loop_markers(token));
    // No markers found: stdout is printed to help diagnose before failing.
    if (!block.found) {
        print(QStringLiteral("输出：") + child.std_out);
        throw EngineError(QStringLiteral("无法解析执行结果: 未找到结果标记"));
    }
    if (!block.value)
        throw EngineError(QStringLiteral("无法解析执行结果 JSON: ") + block.parse_error);
    // A block that parsed but reports failure carries its own failure text.
    if (!block.succeeded())
        throw EngineError(ResultBlock::failure_of(*block.value));
    const ParamValue& output = *block.value;
    const auto results = output.find("results");
    const auto errors = output.find("errors");
    const auto times = output.find("times");
    const auto last = output.find("last_results");
    const auto previews = output.find("previews");
    // Missing keys get defaults, and a wrong-typed errors, times, last_results or previews is
    // replaced. A non-array results is kept as is, and batch mode rejects it.
    return {results != output.end() ? *results : ParamValue::array(),
            errors != output.end() && errors->is_array() ? *errors : ParamValue::array(),
            times != output.end() && times->is_object() ? *times : ParamValue::object(),
            last != output.end() && last->is_object() ? *last : ParamValue::object(),
            previews != output.end() && previews->is_object() ? *previews : ParamValue::object()};
}

// The node of the order a "node_{K}" key names, or nullptr.
RunNode* node_at(const QList<RunNode*>& ordered, const ParamValue& key) {
    // Keys that are not strings name no node.
    if (!key.is_string())
        return nullptr;
    const QString text = QString::fromStdString(key.get<std::string>());
    bool ok = false;
    // "node_3" gives k = 3. "node_x" fails toInt, and any other prefix leaves ok false, so both
    // give nullptr, as does an index past the end of the order.
    const int k = text.startsWith(QStringLiteral("node_")) ? text.mid(5).toInt(&ok) : -1;
    return ok && k >= 0 && k < ordered.size() ? ordered[k] : nullptr;
}

// Prints one line per failed node of an iteration and remembers the node's last failure.
void report_iteration_failures(const QList<RunNode*>& ordered, const ParamValue& errors,
                               NodeFailures* failures) {
    for (const ParamValue& error : errors) {
        // Entries that are not objects are ignored.
        if (!error.is_object())
            continue;
        RunNode* node = node_at(ordered, error.value("node", ParamValue()));
        const ParamValue iteration = error.value("iteration", ParamValue());
        const QString message = display(error.value("error", ParamValue("未知错误")));
        // The block counts iterations from zero and the console counts from one, so iteration 0
        // prints as "迭代 1". A non-integer value prints "?".
        const QString number = iteration.is_number_integer()
                                   ? QString::number(iteration.get<qint64>() + 1)
                                   : QStringLiteral("?");
        colored_print(QStringLiteral("    [ERROR] 迭代 %1 出错：节点 '%2' 执行出错：%3")
                          .arg(number, node ? shown_name(node->name) : QStringLiteral("?"), message),
                      ERROR);
        // An entry naming no known node is still printed with "?", but it is not recorded. insert
        // overwrites, so a node failing twice keeps the later message.
        if (node && failures)
            failures->insert(node, message);
    }
}

} // namespace

QString _build_loop_script(const RunLoop* loop, const QList<RunNode*>& ordered_nodes,
                           const ParamValue& iterator_values, const QString& token,
                           const PreviewRequest* previews) {
    QList<ScriptCall> calls;
    QStringList modules;
    // Position k becomes the "node_{k}" key that results, times, last_results and previews use, so
    // the order given here must match the order used to read them back.
    for (int k = 0; k < ordered_nodes.size(); ++k) {
        RunNode* node = ordered_nodes[k];
        const QString source = node_run_source(node);
        const std::optional<QString> func_name = function_name_of(source);
        // A single node without a function definition stops building the whole script.
        if (!func_name)
            throw EngineError(NO_FUNCTION_FOUND);
        ScriptCall call;
        call.position = k;
        call.name = node->name;
        call.source = source;
        call.func_name = *func_name;
        for (RunPort* port : node->input_ports)
            if (!leaves_default_to_python(*node, *port))
                call.args << port->port_name + QLatin1Char('=') +
                                 loop_argument(node, port, ordered_nodes);
        modules << imports_of(source);
        calls << call;
    }
    // The key of the collected node tells the script which result each iteration gives back.
    const int result_position = iteration_result_position(loop, ordered_nodes);
    return build_loop_script(calls, modules, iterator_values,
                             QStringLiteral("node_%1").arg(result_position), token, previews);
}

ParamValue _execute_loop_batch(RunLoop* loop, const QList<RunNode*>& run_set,
                               const ParamValue& iterator_values, NodeFailures* failures) {
    try {
        // The elements' count is the iteration count that the result count must match.
        const ParamValue values = iteration_elements(iterator_values);
        // With no nodes, the iteration elements themselves are the results, and no child process
        // runs.
        if (run_set.isEmpty()) {
            colored_print(QStringLiteral("    循环内没有节点，直接返回迭代值"), DEBUG);
            return values;
        }
        const QList<RunNode*> ordered = function_nodes_in_order(run_set);
        colored_print(QStringLiteral("    节点执行顺序：") + name_list(ordered), DEBUG);

        // A fresh token per run ties the markers to this script's block alone.
        const QString token = new_marker_token();
        // The previews of the first iterations travel as files in a folder of this run.
        std::optional<QTemporaryDir> preview_dir;
        std::optional<PreviewRequest> request;
        // Previews are made only when the graph asks for them and the temporary folder could be
        // created. An invalid folder just means no previews. The folder is removed when
        // preview_dir goes out of scope, after read_previews has run.
        if (loop->graph->make_previews) {
            preview_dir.emplace(
                QDir(run_folder()).filePath(QStringLiteral("orvane_previews_XXXXXX")));
            if (preview_dir->isValid())
                request = PreviewRequest{preview_dir->path(), loop->graph->preview_limits};
        }
        const QString script = _build_loop_script(loop, ordered, iterator_values, token,
                                                  request ? &*request : nullptr);
        const QString python_exe = get_executor()->python_exe;
        const LoopBlock block = run_loop_script(python_exe, script, token, loop->graph->stop());
        // For example, 5 iteration values but 4 results fails the whole batch.
        if (!block.results.is_array() || block.results.size() != values.size())
            throw EngineError(QStringLiteral("无法解析执行结果: 结果数量与迭代次数不符"));
        // Every node of the loop keeps its result of the last iteration, as in the exported
        // script and in the other two modes.
        for (int k = 0; k < ordered.size(); ++k)
            ordered[k]->result =
                block.last_results.value(QStringLiteral("node_%1").arg(k).toStdString(), ParamValue());
        if (request)
            for (int k = 0; k < ordered.size(); ++k) {
                const NodePreviews made =
                    read_previews(block.previews.value(
                                      QStringLiteral("node_%1").arg(k).toStdString(), ParamValue()),
                                  request->folder, request->limits);
                // Only nodes that produced previews get them set, and the others keep what they
                // had.
                if (!made.isEmpty())
                    ordered[k]->set_previews(made);
            }
        report_iteration_failures(ordered, block.errors, failures);
        for (int k = 0; k < ordered.size(); ++k) {
            const ParamValue seconds =
                block.times.value(QStringLiteral("node_%1").arg(k).toStdString(), ParamValue());
            // times holds each node's seconds summed over the iterations. Nodes with no number are
            // not reported.
            if (seconds.is_number())
                ordered[k]->report_run_time(seconds.get<double>(), QStringLiteral("    "));
        }
        colored_print(
            QStringLiteral("  批量循环执行完成，收集 %1 个结果").arg(block.results.size()), INFO);
        return block.results;
    } catch (const std::exception& e) {
        colored_print(QStringLiteral("  批量循环执行出错：") + failure_text(e), ERROR);
        throw;
    }
}

ParamValue _execute_loop_sequential(RunLoop* loop, const QList<RunNode*>& run_set,
                                    const QList<RunNode*>& iteration_nodes,
                                    const ParamValue& iterator_values, NodeFailures* failures) {
    colored_print(QStringLiteral("  检测到异步节点，使用逐次执行模式"), INFO);
    const QString python_exe = get_executor()->python_exe;
    const ParamValue values = iteration_elements(iterator_values);
    const int n = int(values.size());
    ParamValue results = ParamValue::array();

    // Each iteration runs its own batch child process. check_stop sits outside the try, so
    // whatever it throws leaves the loop instead of being caught below.
    for (int i = 0; i < n; ++i) {
        loop->graph->check_stop();
        const ParamValue& value = values[size_t(i)];
        const QString number = QString::number(i + 1);
        colored_print(QStringLiteral("\n  [%1/%2] 迭代值：").arg(number, QString::number(n)) +
                          display(value),
                      DEBUG);
        ParamValue result;
        try {
            if (run_set.isEmpty()) {
                result = value;
            } else {
                // Every node input wired from the loop's iteration port gets this iteration's
                // value written into its parameters. These writes remain on the nodes after the
                // loop.
                for (RunNode* node : run_set)
                    for (RunPort* port : node->input_ports)
                        for (RunWire* wire : port->connections)
                            if (starts_at_loop_port(wire, ITERATION_PORT))
                                node->set_param_value(port->port_name, value);

                BatchGraphExecutor batch(python_exe);
                // Each iteration keeps its own rule: every node is called.
                const BatchOutcome outcome =
                    batch.execute_graph(run_set, BATCH_TIMEOUT_SECONDS, FailureRule::CallAll);
                if (outcome.success) {
                    // The batch numbers its entries by its own order of the same list.
                    const QList<RunNode*> order = BatchGraphExecutor::run_order(run_set);
                    for (int k = 0; k < order.size(); ++k) {
                        const ParamValue entry = outcome.results.value(
                            QStringLiteral("node_%1").arg(k).toStdString(), ParamValue());
                        // Only an entry whose "success" is exactly true counts. A failed or
                        // missing entry clears the node's result to null.
                        const bool ok = entry.is_object() && entry.value("success", false) == true;
                        order[k]->result = ok ? entry.value("result", ParamValue()) : ParamValue();
                        // A missing entry clears the result without printing or recording a
                        // failure.
                        if (!ok && entry.is_object()) {
                            const QString message =
                                display(entry.value("error", ParamValue("未知错误")));
                            colored_print(QStringLiteral("    [ERROR] 迭代 %1 出错：").arg(number) +
                                              message,
                                          ERROR);
                            if (failures)
                                failures->insert(order[k], message);
                        }
                    }
                    // With position -1 the entry is null, and the iteration gives no result.
                    const int position = iteration_result_position(loop, order);
                    const ParamValue entry =
                        position < 0 ? ParamValue()
                                     : outcome.results.value(
                                           QStringLiteral("node_%1").arg(position).toStdString(),
                                           ParamValue());
                    if (entry.is_object() && entry.value("success", false) == true) {
                        result = entry.value("result", ParamValue());
                        colored_print(QStringLiteral("    迭代 %1 完成，结果：").arg(number) +
                                          display(result),
                                      DEBUG);
                    } else {
                        colored_print(QStringLiteral("    迭代 %1 完成，无结果").arg(number),
                                      DEBUG);
                    }
                } else {
                    // When the whole batch fails, only its log is printed, and the iteration's
                    // result stays null.
                    colored_print(QStringLiteral("    迭代 %1 失败：").arg(number) + outcome.log,
                                  ERROR);
                }
            }
        } catch (const std::exception& e) {
            // An exception ends only this iteration. Its result is null and the loop continues
            // with the next value.
            colored_print(
                QStringLiteral("    [ERROR] 迭代 %1 出错：").arg(number) + failure_text(e), ERROR);
            colored_print(failure_trace(e), ERROR);
            result = ParamValue();
        }
        // Every iteration appends exactly one result, null included, so the result count equals n.
        results.push_back(result);
        loop->add_result(result);
    }

    // Status follows each node's result after the last iteration, and a null result counts as not
    // run.
    for (RunNode* node : iteration_nodes) {
        if (!node->result.is_null())
            node->set_status(RunNode::STATUS_SUCCESS);
        else
            node->set_status(RunNode::STATUS_ERROR, QStringLiteral("节点未执行"));
    }
    // Recorded failures are applied last. A node that failed in any iteration ends in error with
    // its last message, even if later iterations succeeded.
    if (failures)
        for (auto it = failures->cbegin(); it != failures->cend(); ++it)
            it.key()->set_status(RunNode::STATUS_ERROR, it.value());
    return results;
}

} // namespace orvane
