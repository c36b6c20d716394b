/*
 * Runs graphs that hold loops and multithread nodes inside the editor. run_with_containers resets
 * every state, builds one RunPlan over the top-level nodes and the loops' member nodes, then walks
 * its steps. Plain nodes run once through _execute_node, multithread nodes go to
 * execute_planned_multithread, and loops go to run_planned_loop. A loop whose run set is not
 * reported by _has_async_nodes first runs all its iterations as one batch; if that throws, it
 * falls back to running each iteration node by node inside the editor. Failures spread through
 * RunGraph's blockers, so nodes and containers that depend on a failed node are skipped, and
 * execute_graph_with_loops prints anything that escapes and clears leftover running statuses.
 */
#include "core/engine/loop_executor.h"

#include "core/engine/argument_resolver.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/iteration_support.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/run_graph.h"
#include "core/engine/run_plan.h"
#include "core/engine/thread_executor.h"
#include "core/nodes/node_local_call.h"
#include "core/nodes/node_source_scanners.h"
#include "core/nodes/python_literal.h"
#include "core/nodes/shown_name.h"
#include "python/python_runtime.h"
#include "utils/printing.h"

#include <QElapsedTimer>
#include <QSet>

namespace orvane {

namespace {

// These are the style names passed to colored_print.
const QString SYSTEM = QStringLiteral("system");
const QString INFO = QStringLiteral("info");
const QString DEBUG = QStringLiteral("debug");
const QString SUCCESS = QStringLiteral("success");
const QString WARNING = QStringLiteral("warning");
const QString ERROR = QStringLiteral("error");

QString display(const ParamValue& value) {
    return to_python_display(value);
}

QString loop_name_list(const QList<RunLoop*>& loops) {
    // The loop names are printed as a Python list through display.
    ParamValue names = ParamValue::array();
    for (const RunLoop* loop : loops)
        names.push_back(loop->loop_name().toStdString());
    return display(names);
}

// The value an input port of a node receives from its wires in a run inside the editor.
std::optional<ParamValue> wired_value(RunNode* node, RunPort* port, const QSet<RunNode*>& feeding,
                                      const ParamValue& iteration_value) {
    ArgumentRules rules;
    // A value from any loop's iteration and loop aggregates are both accepted.
    // constants_from_values is off, so a port with no accepted wire falls back to the node's
    // stored parameter.
    rules.any_loop_iteration = true;
    rules.loop_aggregates = true;
    rules.constants_from_values = false;
    // A wired result counts only when its source node is in `feeding` and returned something other
    // than null. A source outside the set, or one that returned None, leaves the port to its
    // stored value.
    rules.has_result = [&feeding](const RunNode* source) {
        return feeding.contains(const_cast<RunNode*>(source)) && !source->result.is_null();
    };
    const Argument argument = resolve_argument(*node, *port, rules);
    switch (argument.kind) {
    case Argument::Kind::IterationValue:
        return iteration_value;
    case Argument::Kind::Aggregate:
        return node_cast<RunLoop>(argument.container)->get_aggregated_result();
    case Argument::Kind::Result:
        return argument.source->result;
    // Every other kind of argument gives no wired value.
    default:
        return std::nullopt;
    }
}

// Runs the nodes fed by a loop's aggregated result once, after the loop.
void execute_loop_result_nodes(const QList<RunNode*>& result_nodes,
                               const QList<RunNode*>& all_nodes) {
    // The result nodes run in dependency order. Each node is checked for a blocker first, so one
    // whose input failed is marked skipped instead of being run.
    for (RunNode* node : function_nodes_in_order(result_nodes)) {
        if (_skip_when_blocked(node))
            continue;
        colored_print(QStringLiteral("  执行节点：") + shown_name(node->name), DEBUG);
        try {
            // -1 means no time was measured; the run time is reported only when the call set a
            // value of zero or more.
            double seconds = -1;
            const ParamValue result = _execute_node(node, all_nodes, ParamValue(), &seconds);
            colored_print(QStringLiteral("    结果：") + display(result), SUCCESS);
            node->set_status(RunNode::STATUS_SUCCESS);
            if (seconds >= 0)
                node->report_run_time(seconds, QStringLiteral("    "));
        } catch (const std::exception& e) {
            const QString message = failure_text(e);
            colored_print(
                QStringLiteral("    [ERROR] 节点 '%1' 执行出错：%2").arg(shown_name(node->name), message),
                ERROR);
            node->set_status(RunNode::STATUS_ERROR, message);
        }
    }
}

// Runs one before- or after-loop node and reports it; false when it failed.
bool run_outside_node(RunNode* node, const QList<RunNode*>& feeding) {
    // The node is printed with no indent. A skipped node returns false, so the caller counts it as
    // an error.
    if (_skip_when_blocked(node, QString()))
        return false;
    try {
        double seconds = -1;
        const ParamValue result = _execute_node(node, feeding, ParamValue(), &seconds);
        // A null result is not printed, but the node still counts as succeeded.
        if (!result.is_null())
            colored_print(QStringLiteral("节点 '%1' 结果：%2").arg(shown_name(node->name), display(result)),
                          SUCCESS);
        if (seconds >= 0)
            node->report_run_time(seconds, QString());
        return true;
    } catch (const std::exception& e) {
        const QString message = failure_text(e);
        colored_print(QStringLiteral("❌ 节点 '%1' 执行出错：%2").arg(shown_name(node->name), message), ERROR);
        node->set_status(RunNode::STATUS_ERROR, message);
        return false;
    }
}

} // namespace

// mark_skipped records which node failed and whether it lies upstream. Returns true when the node
// has a blocker and so must not run.
bool _skip_when_blocked(RunNode* node, const QString& indent) {
    const std::optional<RunGraph::Blocker> blocker = node->graph->blocker_of(node);
    if (!blocker)
        return false;
    node->mark_skipped(blocker->failed_node, blocker->upstream, indent);
    return true;
}

ParamValue _execute_node(RunNode* node, const QList<RunNode*>& feeding,
                         const ParamValue& iteration_value, double* seconds) {
    // A stop request throws here, before any argument of this node is built.
    node->graph->check_stop();
    const QSet<RunNode*> feeding_set(feeding.begin(), feeding.end());
    ParamValue arguments = ParamValue::object();
    // For each port, a wired value wins over the stored parameter. A port with neither is left out
    // of the arguments.
    for (RunPort* port : node->input_ports) {
        const std::string key = port->port_name.toStdString();
        if (const auto value = wired_value(node, port, feeding_set, iteration_value))
            arguments[key] = *value;
        else if (node->param_values.contains(key))
            arguments[key] = node->param_values[key];
    }

    // Custom nodes run in the external executor with the loop timeout and the graph's stop token.
    // A failure marks the node as failed before the exception is passed on.
    if (node->is_custom_node) {
        try {
            const ParamValue result = get_executor()->execute_node(
                node->source_code, arguments, imports_of(node->source_code),
                LOOP_NODE_TIMEOUT_SECONDS, node->graph->stop(), seconds);
            node->result = result;
            node->set_status(RunNode::STATUS_SUCCESS);
            return result;
        } catch (const std::exception& e) {
            node->set_status(RunNode::STATUS_ERROR, failure_text(e));
            throw;
        }
    }
    // Built-in nodes run inside the editor; their failure leaves the status to the caller.
    const QString source = node_run_source(node);
    const std::optional<QString> func_name = function_name_of(source);
    if (!func_name)
        throw EngineError(NO_FUNCTION_FOUND);
    // The interpreter is started before the clock starts, so the measured time covers only
    // local_call.
    python::start_interpreter();
    QElapsedTimer clock;
    clock.start();
    const LocalCallOutcome outcome = local_call(source, *func_name, arguments);
    if (seconds)
        *seconds = double(clock.nsecsElapsed()) / 1e9;
    if (!outcome.ok)
        throw EngineError(outcome.message);
    const ParamValue result = outcome.value;
    node->result = result;
    node->set_status(RunNode::STATUS_SUCCESS);
    return result;
}

void _apply_external_inputs(RunLoop* loop) {
    // The loop type decides which port names count: the three range ports for a range loop and the
    // list port otherwise. Results that are null are skipped, so the loop keeps its own setting,
    // and when a port has several wires, the last one with a result wins.
    const bool range = loop->loop_type() == RunLoop::LOOP_TYPE_RANGE;
    for (RunPort* port : loop->input_ports) {
        for (RunWire* wire : port->connections) {
            auto* source = node_cast<RunNode>(wire_source(wire));
            if (!source || source->result.is_null())
                continue;
            const ParamValue& value = source->result;
            const QString& name = port->port_name;
            if (range && name == QStringLiteral("最小值")) {
                loop->set_range_start(value);
                colored_print(QStringLiteral("  外部输入 - 最小值：") + display(value), DEBUG);
            } else if (range && name == QStringLiteral("最大值")) {
                loop->set_range_end(value);
                colored_print(QStringLiteral("  外部输入 - 最大值：") + display(value), DEBUG);
            } else if (range && name == QStringLiteral("步长")) {
                loop->set_range_step(value);
                colored_print(QStringLiteral("  外部输入 - 步长：") + display(value), DEBUG);
            } else if (!range && name == QStringLiteral("列表数据")) {
                loop->set_list_data(value);
                colored_print(QStringLiteral("  外部输入 - 列表数据：") + loop->list_data(), DEBUG);
            }
        }
    }
}

ParamValue _execute_single_iteration(const RunLoop* loop, const QList<RunNode*>& run_set,
                                     const QList<RunNode*>& all_nodes,
                                     const ParamValue& iterator_value, NodeFailures* failures) {
    // With no nodes, the iteration value itself is the result: value 4 gives 4.
    if (run_set.isEmpty()) {
        colored_print(QStringLiteral("    循环内没有节点，使用迭代值作为结果：") +
                          display(iterator_value),
                      DEBUG);
        return iterator_value;
    }
    const QList<RunNode*> ordered = function_nodes_in_order(run_set);
    // Results and statuses are cleared before each iteration. wired_value accepts only non-null
    // results, so this keeps the previous iteration's values from feeding this one.
    for (RunNode* node : ordered) {
        node->result = ParamValue();
        node->reset_status();
    }
    // The iteration hands back the node the batch script collects too.
    const RunNode* collected = collected_node(loop, ordered);
    ParamValue last;
    // last stays null when no node is the collected one, or when the collected node returned null.
    for (RunNode* node : ordered) {
        try {
            const ParamValue result = _execute_node(node, all_nodes, iterator_value);
            if (node == collected)
                last = result;
        } catch (const std::exception& e) {
            const QString message = failure_text(e);
            colored_print(QStringLiteral("      节点 '%1' 执行出错：%2").arg(shown_name(node->name), message),
                          ERROR);
            node->set_status(RunNode::STATUS_ERROR, message);
            if (failures)
                failures->insert(node, message);
            throw;
        }
    }
    return last;
}

namespace {

// Runs a loop's iterations over the element nodes of its plan, then its result nodes.
ParamValue run_planned_loop(RunLoop* loop, const QList<RunNode*>& all_nodes,
                            const ContainerPlan& plan) {
    const QString loop_name = shown_name(loop->loop_name());
    // A range that cannot be run exactly fails the loop: an empty run, or one over the default
    // in place of a setting, would pass for success.
    if (const QString cannot_run = loop->settings.range_run_error(); !cannot_run.isEmpty())
        throw EngineError(cannot_run);
    const ParamValue iterator_values = loop->get_iterator_values();
    // The loop's values are turned into the elements Python would iterate over, so a text "abc"
    // gives three iterations.
    const ParamValue values = iteration_elements(iterator_values);
    const int n = int(values.size());
    // With nothing to iterate, the loop returns an empty list before its state is reset, and no
    // node of the loop runs.
    if (n == 0) {
        colored_print(QStringLiteral("  循环节点 '%1': 没有迭代数据").arg(loop_name), WARNING);
        return ParamValue::array();
    }
    colored_print(
        QStringLiteral("\n开始执行循环 '%1': 共 %2 次迭代").arg(loop_name, QString::number(n)),
        INFO);
    loop->reset_execution_state();

    const QList<RunNode*> inner = loop->nodes();
    colored_print(QStringLiteral("  循环内节点：%1 个").arg(inner.size()), DEBUG);
    colored_print(QStringLiteral("  连接到迭代值的节点：") + name_list(plan.element_nodes), DEBUG);
    colored_print(QStringLiteral("  连接到汇总结果的节点：") + name_list(plan.result_nodes), DEBUG);

    // Nodes on a cycle stay in the set: they never run, but the iterations still give None.
    const QList<RunNode*> run_set = plan.element_nodes + plan.on_cycle;

    ParamValue results = ParamValue::array();
    NodeFailures failures;
    // On the sequential path any failure is rethrown; there is no fallback, and node statuses are
    // not set in bulk below.
    if (_has_async_nodes(run_set)) {
        try {
            results =
                _execute_loop_sequential(loop, run_set, run_set, iterator_values, &failures);
        } catch (const std::exception& e) {
            colored_print(QStringLiteral("  逐次执行失败：") + failure_text(e), ERROR);
            throw;
        }
    } else {
        try {
            // Only the batch results are added to the loop here; the fallback below adds its own
            // results.
            results = _execute_loop_batch(loop, run_set, iterator_values, &failures);
            for (const ParamValue& result : results)
                loop->add_result(result);
        } catch (const std::exception& e) {
            colored_print(QStringLiteral("  批量执行失败，回退到逐次执行：") + failure_text(e),
                          WARNING);
            // Batch results and failures are discarded, so nothing from the failed batch mixes
            // with the results of the one-by-one run.
            results = ParamValue::array();
            failures.clear();
            for (int i = 0; i < n; ++i) {
                // A stop request ends the fallback between two iterations.
                loop->graph->check_stop();
                const ParamValue& value = values[size_t(i)];
                colored_print(QStringLiteral("\n  [%1/%2] 迭代值：").arg(i + 1).arg(n) +
                                  display(value),
                              DEBUG);
                ParamValue result;
                try {
                    result =
                        _execute_single_iteration(loop, run_set, all_nodes, value, &failures);
                } catch (const std::exception& iteration_failure) {
                    colored_print(QStringLiteral("    [ERROR] 迭代 %1 出错：").arg(i + 1) +
                                      failure_text(iteration_failure),
                                  ERROR);
                }
                // A failed iteration still adds a null result. With five values where the second
                // fails, the list is [r1, null, r3, r4, r5].
                loop->add_result(result);
                results.push_back(result);
            }
        }
        // A node that failed in any iteration shows its last failure.
        for (RunNode* node : run_set) {
            if (failures.contains(node))
                node->set_status(RunNode::STATUS_ERROR, failures.value(node));
            else
                node->set_status(RunNode::STATUS_SUCCESS);
        }
    }

    loop->publish_results();
    colored_print(QStringLiteral("\n循环 '%1' 执行完成，收集 %2 个结果")
                      .arg(loop_name, QString::number(results.size())),
                  INFO);
    colored_print(QStringLiteral("循环 '%1' 汇总结果：").arg(loop_name) + display(results),
                  SUCCESS);
    // The result nodes run once, after every iteration has finished and the loop's results have
    // been published.
    if (!plan.result_nodes.isEmpty()) {
        colored_print(QStringLiteral("\n执行连接到汇总结果的节点..."), INFO);
        execute_loop_result_nodes(plan.result_nodes, all_nodes);
    }
    return results;
}

} // namespace

ParamValue execute_loop(RunLoop* loop, const QList<RunNode*>& all_nodes) {
    // The plan covers only this loop, so its single container plan is the first one.
    const RunPlan plan = plan_run(all_nodes, {loop});
    return run_planned_loop(loop, all_nodes, plan.containers.first());
}

namespace {

bool run_with_containers(const QList<RunNode*>& nodes, const QList<RunLoop*>& loops,
                         const QList<RunMultithread*>& multithread, bool loop_lines) {
    if (loop_lines) {
        colored_print(rule_line(QLatin1Char('='), 50), SYSTEM);
        colored_print(QStringLiteral("开始运行图表（包含循环节点）..."), INFO);
    }
    // An empty graph prints a warning and returns false.
    if (nodes.isEmpty() && loops.isEmpty() && multithread.isEmpty()) {
        colored_print(QStringLiteral("没有节点可执行。"), WARNING);
        return false;
    }
    for (RunNode* node : nodes) {
        node->result = ParamValue();
        node->reset_status();
    }
    for (RunLoop* loop : loops)
        loop->reset_execution_state();
    for (RunMultithread* item : multithread)
        item->reset_execution_state();

    // Loop members are added once each, so the plan and the final status scan cover nodes inside
    // loops too.
    QList<RunNode*> all_nodes = nodes;
    for (RunLoop* loop : loops)
        for (RunNode* inner : loop->nodes())
            if (!all_nodes.contains(inner))
                all_nodes << inner;

    // One plan decides what runs once and what runs inside which container, in which order;
    // the exported script follows the same plan.
    QList<RunContainer*> containers;
    for (RunLoop* loop : loops)
        containers << loop;
    for (RunMultithread* item : multithread)
        containers << item;
    const RunPlan plan = plan_run(all_nodes, containers);
    const QList<RunNode*> before = plan.nodes_before_containers();
    const QList<RunNode*> after = plan.nodes_after_containers();
    if (loop_lines) {
        colored_print(QStringLiteral("循环前节点：") + name_list(before), DEBUG);
        colored_print(QStringLiteral("循环节点：") + loop_name_list(loops), DEBUG);
        colored_print(QStringLiteral("循环后节点：") + name_list(after), DEBUG);
    }

    // Only top-level function nodes are marked running; loop members keep the idle status they
    // were reset to.
    for (RunNode* node : function_nodes_in_order(nodes))
        node->set_status(RunNode::STATUS_RUNNING);

    int errors = 0;
    if (loop_lines)
        colored_print(QStringLiteral("\n执行循环前节点..."), INFO);
    bool containers_started = false;
    bool after_started = false;
    // Steps come in plan order, and the flags print each section header once. For steps n1, L, n2,
    // n3, the after header is printed before n2 only. A further container resets after_started, so
    // a node after that container prints the header again.
    for (const PlanStep& step : plan.steps) {
        if (step.node) {
            if (containers_started && !after_started && loop_lines)
                colored_print(QStringLiteral("\n执行循环后节点..."), INFO);
            after_started = containers_started;
            // Each node gets every node of the run as its possible feeders.
            errors += run_outside_node(step.node, all_nodes) ? 0 : 1;
            continue;
        }
        if (!containers_started && loop_lines)
            colored_print(QStringLiteral("\n执行循环节点..."), INFO);
        containers_started = true;
        after_started = false;
        const ContainerPlan& container_plan = plan.containers[step.container];
        if (auto* item = node_cast<RunMultithread>(container_plan.container)) {
            item->graph->check_stop();
            // A multithread node whose list comes from a failed node is skipped, as a loop is.
            if (const std::optional<RunGraph::Blocker> blocker = item->graph->blocker_of(item)) {
                colored_print(QStringLiteral("⏭ 多线程处理节点 '%1' 已跳过：%2 '%3' 执行出错")
                                  .arg(item->loop_name(),
                                       blocker->upstream ? QStringLiteral("上游节点")
                                                         : QStringLiteral("节点"),
                                       blocker->failed_node),
                              WARNING);
                item->graph->note_failure(item, blocker->failed_node);
                ++errors;
                continue;
            }
            execute_planned_multithread(item, all_nodes, container_plan);
            continue;
        }
        auto* loop = node_cast<RunLoop>(container_plan.container);
        loop->graph->check_stop();
        if (const std::optional<RunGraph::Blocker> blocker = loop->graph->blocker_of(loop)) {
            // A loop whose settings come from a failed node would run over its defaults.
            colored_print(
                QStringLiteral("⏭ 循环 '%1' 已跳过：%2 '%3' 执行出错")
                    .arg(loop->loop_name(),
                         blocker->upstream ? QStringLiteral("上游节点") : QStringLiteral("节点"),
                         blocker->failed_node),
                WARNING);
            loop->graph->note_failure(loop, blocker->failed_node);
            // The members are marked skipped, so they report the failure and do not keep the
            // running look.
            for (RunNode* member : loop->nodes())
                member->mark_skipped(blocker->failed_node, blocker->upstream);
            ++errors;
            continue;
        }
        try {
            // Wired settings are applied before the loop runs, so they replace the loop's own
            // range or list.
            _apply_external_inputs(loop);
            const ParamValue results = run_planned_loop(loop, all_nodes, container_plan);
            if (!results.empty())
                colored_print(QStringLiteral("循环 '%1' 汇总结果：").arg(shown_name(loop->loop_name())) +
                                  display(results),
                              SUCCESS);
        } catch (const std::exception& e) {
            colored_print(QStringLiteral("❌ 循环 '%1' 执行出错：").arg(shown_name(loop->loop_name())) +
                              failure_text(e),
                          ERROR);
            ++errors;
        }
    }

    // Nodes that failed inside a container (in an iteration or as result nodes) fail the run.
    for (RunNode* node : all_nodes)
        if (node->get_status() == RunNode::STATUS_ERROR ||
            node->get_status() == NodeStatus::Skipped) {
            ++errors;
            break;
        }

    colored_print(QStringLiteral("\n") + rule_line(QLatin1Char('='), 40), SYSTEM);
    if (errors > 0)
        colored_print(QStringLiteral("运行完成（有错误）"), WARNING);
    else
        colored_print(QStringLiteral("运行完成！"), SUCCESS);
    colored_print(rule_line(QLatin1Char('='), 40), SYSTEM);
    return errors == 0;
}

} // namespace

bool execute_graph_with_loops(const QList<RunNode*>& nodes, const QList<RunLoop*>& loops,
                              const QList<RunMultithread*>& multithread, bool loop_lines) {
    // Any std::exception that escapes the run is printed, and the run then reports false.
    bool succeeded = false;
    try {
        succeeded = run_with_containers(nodes, loops, multithread, loop_lines);
    } catch (const std::exception& e) {
        print_run_failure(e);
    }
    // Nodes that never ran (a loop without iteration values, a loop that failed) must not keep
    // the running look once the run is over.
    QList<RunNode*> touched = nodes;
    for (RunLoop* loop : loops)
        touched << loop->nodes();
    // Only nodes still marked running are reset; succeeded, failed and skipped nodes keep their
    // status.
    for (RunNode* node : touched)
        if (node->get_status() == RunNode::STATUS_RUNNING)
            node->reset_status();
    return succeeded;
}

} // namespace orvane
