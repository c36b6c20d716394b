/*
 * Runs the canvas's debug commands on a RunGraph built from a snapshot, one function node at a
 * time, and reports each step on the console through colored_print. run_debug_command resets the
 * target and dispatches to one of four DebugExecutor commands. Each command builds an ordered path
 * (an upstream walk, then _topological_sort), clears those nodes, then runs them in order. For
 * each node it feeds inputs from _prepare_node_inputs_with_connections into run_and_store. Results
 * stay on the RunNode objects themselves, which is how later nodes in a path read earlier ones.
 * run_node turns every failure into a LocalCallOutcome; a stop request surfaces as RunStopped and
 * is settled in run_debug_command.
 */
#include "core/engine/debug_executor.h"

#include "core/engine/argument_resolver.h"
#include "core/engine/embedded_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/iteration_support.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/run_graph.h"
#include "core/nodes/node_local_call.h"
#include "core/nodes/node_source_scanners.h"
#include "core/nodes/python_literal.h"
#include "core/nodes/shown_name.h"
#include "python/python_runtime.h"
#include "utils/printing.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>

namespace orvane {

namespace {

// A custom node in its own child process gets the single-node executor's usual time-out.
constexpr int DEBUG_NODE_TIMEOUT_SECONDS = 30;
// Longer lists of iteration values are shown by their first five.
constexpr int FULL_LIST_LIMIT = 10;
// print_iterations reads elements 0 to SHORT_LIST_LENGTH-1 only once there are more than
// FULL_LIST_LIMIT of them, so this must not exceed FULL_LIST_LIMIT + 1 or the indexing runs past
// the end.
constexpr int SHORT_LIST_LENGTH = 5;

// Level names handed to colored_print with every console line this file writes.
const QString SYSTEM = QStringLiteral("system");
const QString INFO = QStringLiteral("info");
const QString DEBUG = QStringLiteral("debug");
const QString SUCCESS = QStringLiteral("success");
const QString WARNING = QStringLiteral("warning");
const QString ERROR = QStringLiteral("error");

// The 50-wide rule frames banners and closings; the 40-wide rule frames only the target step of a
// breakpoint run.
const QString LINE_50 = QString(50, QLatin1Char('='));
const QString LINE_40 = QString(40, QLatin1Char('='));

// Every input, result and iteration value shown on the console goes through this one formatter.
QString display(const ParamValue& value) {
    return to_python_display(value);
}

// The subtitle line is printed only when given; the loop commands pass the loop type there.
void print_banner(const QString& title, const QString& subtitle = QString()) {
    colored_print(LINE_50, SYSTEM);
    colored_print(title, INFO);
    if (!subtitle.isEmpty())
        colored_print(subtitle, DEBUG);
    colored_print(LINE_50, SYSTEM);
}

// The leading newline separates the closing frame from the step output printed above it.
void print_closing(const QString& text) {
    colored_print(QStringLiteral("\n") + LINE_50, SYSTEM);
    colored_print(text, SUCCESS);
    colored_print(LINE_50, SYSTEM);
}

// A failure text of the node interpreter is a Python traceback: its last unindented line that
// names an exception ("TypeError: ...", possibly followed by more lines of the message) gives
// the kind and the message.
LocalCallOutcome child_failure(const QString& text) {
    // Matches a dotted identifier, optionally followed by ": message". For example, "ValueError:
    // bad x" captures "ValueError" and "bad x". The suffix test below then rejects identifiers
    // that do not end in Error, Exception, Interrupt or Exit, so a stray unindented word is
    // skipped.
    static const QRegularExpression EXCEPTION_LINE(
        QStringLiteral(R"(^([A-Za-z_][A-Za-z0-9_.]*)(?:: (.*))?$)"));
    LocalCallOutcome outcome;
    // When no exception line is found, message and trace both stay the whole text and kind keeps
    // its default.
    outcome.message = text;
    outcome.trace = text;
    const QStringList lines = text.split(QLatin1Char('\n'));
    // The scan runs from the end because the raised exception is named last; in a chained
    // traceback, earlier exceptions appear higher up.
    for (int i = int(lines.size()) - 1; i >= 0; --i) {
        const QString& line = lines[i];
        // Indented lines are the frame and source lines of a traceback, never the exception line
        // itself.
        if (line.isEmpty() || line.front().isSpace())
            continue;
        const QRegularExpressionMatch match = EXCEPTION_LINE.match(line);
        const QString name = match.captured(1);
        if (!match.hasMatch() ||
            !(name.endsWith(QLatin1String("Error")) || name.endsWith(QLatin1String("Exception")) ||
              name.endsWith(QLatin1String("Interrupt")) || name.endsWith(QLatin1String("Exit"))))
            continue;
        // Only the last dotted part is kept as the kind: "requests.exceptions.HTTPError: 404"
        // gives kind "HTTPError" and message "404".
        outcome.kind = name.section(QLatin1Char('.'), -1);
        QStringList message{match.captured(2)};
        // Lines after the exception line are part of a multi-line message; "KeyError" with no
        // colon gives an empty first part, so the trimmed join holds only those later lines.
        message << lines.mid(i + 1);
        outcome.message = message.join(QLatin1Char('\n')).trimmed();
        break;
    }
    return outcome;
}

// For failures raised in the editor itself: text and trace come from the exception, and kind stays
// unset.
LocalCallOutcome editor_failure(const std::exception& e) {
    LocalCallOutcome outcome;
    outcome.message = failure_text(e);
    outcome.trace = failure_trace(e);
    return outcome;
}

// Runs one node with the given arguments: a built-in node by a local call in the editor, a
// custom node in its own child process. Never throws, except RunStopped when the run was asked
// to stop meanwhile.
LocalCallOutcome run_node(RunNode* node, const ParamValue& arguments, double* seconds) {
    try {
        const QString source = node_run_source(node);
        // Custom nodes go to the shared embedded executor's child process, with the graph's stop
        // token so a stop can end the child.
        if (node->is_custom_node) {
            LocalCallOutcome outcome;
            try {
                outcome.value = get_executor()->execute_node(source, arguments, imports_of(source),
                                                             DEBUG_NODE_TIMEOUT_SECONDS,
                                                             node->graph->stop(), seconds);
                outcome.ok = true;
            } catch (const ExecutionTimeoutError& e) {
                return editor_failure(e);
            } catch (const InterpreterNotFoundError& e) {
                return editor_failure(e);
            } catch (const EngineError& e) {
                return child_failure(e.message());
            }
            return outcome;
        }
        // A built-in node must define a function name to call; otherwise NO_FUNCTION_FOUND is
        // thrown and reported through the outer handler like any editor failure.
        const std::optional<QString> func_name = function_name_of(source);
        if (!func_name)
            throw EngineError(NO_FUNCTION_FOUND);
        // The embedded interpreter has to be running before local_call can run the source.
        python::start_interpreter();
        QElapsedTimer clock;
        clock.start();
        LocalCallOutcome outcome = local_call(source, *func_name, arguments);
        *seconds = double(clock.nsecsElapsed()) / 1e9;
        return outcome;
    } catch (const std::exception& e) {
        return editor_failure(e);
    }
}

// Marks the node running, runs it and, on success, stores the result and marks it "success".
LocalCallOutcome run_and_store(RunNode* node, const ParamValue& arguments) {
    // Checked before the status changes: a stop requested between nodes throws here and leaves no
    // node marked running.
    node->graph->check_stop();
    node->set_status(RunNode::STATUS_RUNNING);
    // -1 means not measured. execute_node writes it only when the child reports an elapsed time,
    // and report_run_time is skipped otherwise.
    double seconds = -1;
    LocalCallOutcome outcome = run_node(node, arguments, &seconds);
    if (outcome.ok) {
        node->result = outcome.value;
        node->set_status(RunNode::STATUS_SUCCESS);
        if (seconds >= 0)
            node->report_run_time(seconds);
    } else {
        // On failure, result and status are left untouched; each caller chooses between the error
        // status and idle. The trace is trimmed for printing.
        outcome.trace = outcome.trace.trimmed();
    }
    return outcome;
}

// Clearing matters: the wire rule in _prepare_node_inputs_with_connections treats a non-null
// result as "has run", so a leftover result would feed later nodes.
void clear_nodes(const QList<RunNode*>& nodes) {
    for (RunNode* node : nodes) {
        node->result = ParamValue();
        node->reset_status();
    }
}

// Runs a loop's upstream nodes in order; false at the first failure, which leaves the failed
// node idle.
bool run_loop_upstream(const QList<RunNode*>& upstream) {
    // Everything is cleared first, so no result from an earlier command can stand in for a node
    // that has not yet run in this pass.
    clear_nodes(upstream);
    const int n = int(upstream.size());
    for (int i = 0; i < n; ++i) {
        RunNode* node = upstream[i];
        colored_print(
            QStringLiteral("\n[%1/%2] 执行上游节点：%3").arg(i + 1).arg(n).arg(shown_name(node->name)), DEBUG);
        // Only the nodes up to and including this one count as executed; at i = 2 these are
        // upstream[0..2].
        const ParamValue inputs =
            DebugExecutor::_prepare_node_inputs_with_connections(node, upstream.mid(0, i + 1));
        const LocalCallOutcome outcome = run_and_store(node, inputs);
        if (!outcome.ok) {
            // Unlike breakpoint debugging, a failed upstream node of a loop goes back to idle
            // rather than to the error status.
            node->reset_status();
            colored_print(
                QStringLiteral("  ❌ 节点 '%1' 执行出错：%2").arg(shown_name(node->name), outcome.message),
                ERROR);
            return false;
        }
        colored_print(QStringLiteral("  → 结果：") + display(node->result), DEBUG);
    }
    return true;
}

// A range loop shows its start, end and step; a list loop shows its raw list data text.
void print_loop_config(const RunLoop* loop) {
    colored_print(QStringLiteral("\n循环配置:"), INFO);
    const LoopSettings& settings = loop->settings;
    if (settings.is_range_loop()) {
        colored_print(
            QStringLiteral("  最小值：") + to_python_display(settings.range_start_value()), DEBUG);
        colored_print(QStringLiteral("  最大值：") + to_python_display(settings.range_end_value()),
                      DEBUG);
        colored_print(QStringLiteral("  步长：") + to_python_display(settings.range_step_value()),
                      DEBUG);
    } else {
        colored_print(QStringLiteral("  列表数据：") + settings.list_data, DEBUG);
    }
}

// The iteration data, the line per value and the result: what a loop command shows of a loop.
void print_iterations(const ParamValue& values, const ParamValue& elements,
                      const QString& run_line) {
    // The count is of elements, while the short form prints values whole. With 3 elements the
    // values are printed as they are; with 12, the first five elements are printed, then "... (共
    // 12 项)".
    const int n = int(elements.size());
    colored_print(QStringLiteral("\n迭代数据（共 %1 项）:").arg(n), INFO);
    if (n <= FULL_LIST_LIMIT) {
        colored_print(QStringLiteral("  ") + display(values), DEBUG);
    } else {
        ParamValue first = ParamValue::array();
        for (int i = 0; i < SHORT_LIST_LENGTH; ++i)
            first.push_back(elements[size_t(i)]);
        colored_print(QStringLiteral("  %1 ... (共 %2 项)").arg(display(first), QString::number(n)),
                      DEBUG);
    }
    // An empty run line is skipped; breakpoint loop debugging prints its own "执行循环" line before
    // calling this.
    if (!run_line.isEmpty())
        colored_print(run_line, INFO);
    // Every element gets its own line, even when the summary above was shortened.
    for (int i = 0; i < n; ++i)
        colored_print(QStringLiteral("  [%1/%2] 迭代值：").arg(i + 1).arg(n) +
                          display(elements[size_t(i)]),
                      DEBUG);
    colored_print(QStringLiteral("\n循环结果:"), SUCCESS);
    colored_print(QStringLiteral("  ") + display(values), SUCCESS);
}

// Printed for type errors instead of the trace, since those usually come from panel values of the
// wrong type.
void print_type_error_hints() {
    colored_print(QStringLiteral("\n💡 提示：单节点调试需要使用属性面板设置正确的输入值"), WARNING);
    colored_print(QStringLiteral("请检查："), WARNING);
    colored_print(QStringLiteral("  1. 参数类型是否正确（整数/浮点数/字符串/列表/字典）"), WARNING);
    colored_print(QStringLiteral("  2. 必需参数是否已设置"), WARNING);
    colored_print(QStringLiteral("  3. 列表/字典参数是否使用正确的 JSON 格式"), WARNING);
}

} // namespace

// Only panel values are read and wires are ignored; a port without a stored value is simply
// absent, keyed by port name.
ParamValue DebugExecutor::_prepare_node_inputs(const RunNode* node) {
    ParamValue inputs = ParamValue::object();
    for (const RunPort* port : node->input_ports) {
        const std::string key = port->port_name.toStdString();
        const auto value = node->param_values.find(key);
        if (value != node->param_values.end())
            inputs[key] = *value;
    }
    return inputs;
}

ParamValue DebugExecutor::_prepare_node_inputs_with_connections(const RunNode* node,
                                                                const QList<RunNode*>& executed) {
    const QSet<const RunNode*> ran(executed.begin(), executed.end());
    ArgumentRules rules;
    rules.constants_from_values = false;
    // A wire counts only when its start node is among the executed nodes and left a non-null
    // result; a node that ran and returned nothing counts as having no result.
    rules.has_result = [&ran](const RunNode* source) {
        return ran.contains(source) && !source->result.is_null();
    };
    ParamValue inputs = ParamValue::object();
    for (const RunPort* port : node->input_ports) {
        const Argument argument = resolve_argument(*node, *port, rules);
        const std::string key = port->port_name.toStdString();
        // Any other argument kind leaves the port out of the inputs entirely.
        if (argument.kind == Argument::Kind::Result)
            inputs[key] = argument.source->result;
        else if (argument.kind == Argument::Kind::Stored)
            inputs[key] = argument.value;
    }
    return inputs;
}

// One shared ordering for both upstream collectors.
QList<RunNode*> DebugExecutor::_topological_sort(const QList<RunNode*>& nodes) {
    return function_nodes_in_order(nodes);
}

QList<RunNode*> DebugExecutor::_get_upstream_nodes(RunNode* target,
                                                   const QList<RunNode*>& all_nodes) {
    // Only nodes of all_nodes are collected, and the walk does not pass through any others.
    const QSet<RunNode*> allowed(all_nodes.begin(), all_nodes.end());
    // The target starts as visited, so a wire leading back to it cannot add it a second time.
    QSet<RunNode*> visited{target};
    QList<RunNode*> collected{target};
    QList<RunNode*> pending{target};
    while (!pending.isEmpty()) {
        // takeLast gives a depth-first walk; the visiting order does not matter because the result
        // is sorted afterwards.
        RunNode* node = pending.takeLast();
        for (const RunPort* port : node->input_ports)
            for (const RunWire* wire : port->connections) {
                // Sources that are not RunNodes are skipped, so this walk stops at loops and other
                // vertex kinds.
                auto* source = node_cast<RunNode>(wire_source(wire));
                if (!source || !allowed.contains(source) || visited.contains(source))
                    continue;
                visited.insert(source);
                collected << source;
                pending << source;
            }
    }
    QList<RunNode*> ordered = _topological_sort(collected);
    // Nodes on a cycle of wires have no place in the order; the target still runs, last.
    ordered.removeAll(target);
    ordered << target;
    return ordered;
}

QList<RunNode*> DebugExecutor::_get_loop_upstream_nodes(RunLoop* loop,
                                                        const QList<RunVertex*>& all_items) {
    // The walk follows the wires; the canvas hands over every item anyway.
    Q_UNUSED(all_items);
    // Unlike _get_upstream_nodes, this walk passes through vertices of any kind except multithread
    // ones, but collects only function nodes.
    QSet<RunVertex*> visited{loop};
    QList<RunVertex*> pending{loop};
    QList<RunNode*> collected;
    while (!pending.isEmpty()) {
        RunVertex* item = pending.takeLast();
        for (const RunPort* port : item->input_ports)
            for (const RunWire* wire : port->connections) {
                RunVertex* source = wire_source(wire);
                if (!source || visited.contains(source) || source->kind == VertexKind::Multithread)
                    continue;
                visited.insert(source);
                pending << source;
                // Non-node vertices still go into pending, so the walk continues past a loop to
                // the nodes feeding it.
                if (auto* node = node_cast<RunNode>(source))
                    collected << node;
            }
    }
    return _topological_sort(collected);
}

void DebugExecutor::_apply_inputs_to_loop_node(RunLoop* loop, const QList<RunNode*>& upstream) {
    const QSet<const RunNode*> ran(upstream.begin(), upstream.end());
    // The mode is read once; ports that belong to the other mode fall through to continue.
    const bool range = loop->settings.is_range_loop();
    QList<QPair<QString, ParamValue>> applied;
    for (const RunPort* port : loop->input_ports) {
        for (const RunWire* wire : port->connections) {
            const auto* source = node_cast<RunNode>(wire_source(wire));
            // A wire's value is used only when its start node is in upstream and produced a
            // non-null result.
            if (!source || !ran.contains(source) || source->result.is_null())
                continue;
            const ParamValue& value = source->result;
            const QString& name = port->port_name;
            // Port names are matched literally; any other port is skipped by the continue below,
            // so it is neither applied nor logged.
            if (range && name == QStringLiteral("最小值"))
                loop->set_range_start(value);
            else if (range && name == QStringLiteral("最大值"))
                loop->set_range_end(value);
            else if (range && name == QStringLiteral("步长"))
                loop->set_range_step(value);
            else if (!range && name == QStringLiteral("列表数据"))
                loop->set_list_data(value);
            else
                continue;
            // When several wires feed one port, each wire's setter runs and the last one wins.
            // Consecutive entries for the same port are merged, so the log shows one line per port
            // with its final value.
            if (!applied.isEmpty() && applied.last().first == name)
                applied.last().second = value;
            else
                applied << qMakePair(name, value);
        }
    }
    // Nothing is printed when no wired input was applied.
    if (applied.isEmpty())
        return;
    colored_print(QStringLiteral("\n应用外部输入到循环节点:"), DEBUG);
    for (const auto& [port, value] : applied)
        colored_print(QStringLiteral("  %1: %2").arg(port, display(value)), DEBUG);
}

// Runs the node with its panel values only; nothing upstream is run.
bool DebugExecutor::debug_single_node(RunNode* node) {
    print_banner(QStringLiteral("【单节点调试】节点：") + shown_name(node->name));
    try {
        const ParamValue inputs = _prepare_node_inputs(node);
        colored_print(QStringLiteral("\n输入参数:"), DEBUG);
        // Inputs are listed in the object's key order.
        for (auto it = inputs.begin(); it != inputs.end(); ++it)
            colored_print(QStringLiteral("  %1: %2")
                              .arg(QString::fromStdString(it.key()), display(it.value())),
                          DEBUG);
        colored_print(QStringLiteral("\n执行节点 '%1'...").arg(shown_name(node->name)), INFO);
        const LocalCallOutcome outcome = run_and_store(node, inputs);
        if (!outcome.ok) {
            colored_print(QStringLiteral("\n❌ 执行出错：") + outcome.message, ERROR);
            // A type error gets the panel-value hints in place of the trace.
            if (outcome.is_type_error())
                print_type_error_hints();
            else
                colored_print(outcome.trace, ERROR);
            // The error status is set here, since run_and_store leaves a failed node as it found
            // it.
            node->set_status(RunNode::STATUS_ERROR, outcome.message);
            return false;
        }
        colored_print(QStringLiteral("\n执行结果:"), SUCCESS);
        // A null result is reported as "no return value" instead of being displayed.
        if (!node->result.is_null())
            colored_print(QStringLiteral("  ") + display(node->result), SUCCESS);
        else
            colored_print(QStringLiteral("  无返回值"), INFO);
        print_closing(QStringLiteral("单节点调试完成"));
        return true;
    } catch (const std::exception& e) {
        colored_print(QStringLiteral("\n❌ 执行出错：") + failure_text(e), ERROR);
        colored_print(failure_trace(e), ERROR);
        node->set_status(RunNode::STATUS_ERROR, failure_text(e));
        return false;
    }
}

bool DebugExecutor::debug_breakpoint(RunNode* target, const QList<RunNode*>& all_nodes) {
    print_banner(QStringLiteral("【断点调试】目标节点：") + shown_name(target->name));
    try {
        // The path ends with the target; nodes on a cycle of wires are left out of it.
        const QList<RunNode*> path = _get_upstream_nodes(target, all_nodes);
        const int n = int(path.size());
        colored_print(QStringLiteral("\n执行路径（共 %1 个节点）:").arg(n), INFO);
        for (int i = 0; i < n; ++i) {
            // The target is marked with an arrow in the listed path.
            if (path[i] == target)
                colored_print(QStringLiteral("  → [%1] %2").arg(i + 1).arg(shown_name(path[i]->name)), INFO);
            else
                colored_print(QStringLiteral("    [%1] %2").arg(i + 1).arg(shown_name(path[i]->name)), DEBUG);
        }
        // Clearing the path before running stops stale results from being passed along wires.
        clear_nodes(path);
        colored_print(QStringLiteral("\n开始执行..."), INFO);

        for (int i = 0; i < n; ++i) {
            RunNode* node = path[i];
            const bool is_target = node == target;
            if (is_target) {
                colored_print(QStringLiteral("\n") + LINE_40, SYSTEM);
                colored_print(QStringLiteral("【断点】执行目标节点 [%1/%2]: %3")
                                  .arg(i + 1)
                                  .arg(n)
                                  .arg(shown_name(node->name)),
                              INFO);
                colored_print(LINE_40, SYSTEM);
            } else {
                colored_print(
                    QStringLiteral("\n[%1/%2] 执行上游节点：%3").arg(i + 1).arg(n).arg(shown_name(node->name)),
                    DEBUG);
            }
            const ParamValue inputs =
                _prepare_node_inputs_with_connections(node, path.mid(0, i + 1));
            const LocalCallOutcome outcome = run_and_store(node, inputs);
            if (!outcome.ok) {
                colored_print(
                    QStringLiteral("  ❌ 节点 '%1' 执行出错：%2").arg(shown_name(node->name), outcome.message),
                    ERROR);
                // The failing node is marked as an error, and the nodes after it stay cleared
                // because the run returns here.
                node->set_status(RunNode::STATUS_ERROR, outcome.message);
                if (!is_target)
                    colored_print(QStringLiteral("  ⚠ 上游节点执行失败，无法继续执行目标节点"),
                                  WARNING);
                colored_print(outcome.trace, ERROR);
                return false;
            }
            if (!node->result.is_null())
                colored_print(QStringLiteral("  → 结果：") + display(node->result),
                              is_target ? SUCCESS : DEBUG);
            else
                colored_print(QStringLiteral("  → 执行完成（无返回值）"), is_target ? INFO : DEBUG);
        }
        colored_print(QStringLiteral("\n") + LINE_50, SYSTEM);
        colored_print(QStringLiteral("断点调试完成"), SUCCESS);
        // The target's result is read after the loop; it is the last node of the path.
        colored_print(
            QStringLiteral("目标节点 '%1' 最终结果：%2").arg(shown_name(target->name), display(target->result)),
            SUCCESS);
        colored_print(LINE_50, SYSTEM);
        return true;
    } catch (const std::exception& e) {
        colored_print(QStringLiteral("\n❌ 调试执行失败：") + failure_text(e), ERROR);
        colored_print(failure_trace(e), ERROR);
        return false;
    }
}

bool DebugExecutor::debug_single_loop_node(RunLoop* loop, const QList<RunVertex*>& all_items) {
    print_banner(QStringLiteral("【单节点调试】循环节点：") + shown_name(loop->loop_name()),
                 QStringLiteral("循环类型：") + loop->loop_type());
    try {
        QList<RunNode*> upstream;
        // An empty all_items means no upstream walk, so the loop's panel settings are used as they
        // are.
        if (!all_items.isEmpty()) {
            upstream = _get_loop_upstream_nodes(loop, all_items);
            colored_print(QStringLiteral("\n收集到上游节点：") + name_list(upstream), DEBUG);
        }
        if (!upstream.isEmpty()) {
            colored_print(QStringLiteral("\n执行上游依赖节点（共 %1 个）:").arg(upstream.size()),
                          INFO);
            // run_loop_upstream has already printed the failure.
            if (!run_loop_upstream(upstream))
                return false;
            // Applied only when upstream nodes ran; the breakpoint variant calls it
            // unconditionally, where an empty list applies nothing.
            _apply_inputs_to_loop_node(loop, upstream);
        } else {
            colored_print(QStringLiteral("\n没有上游依赖节点，使用属性面板值"), DEBUG);
        }

        // Read after the inputs were applied, so the iteration values reflect the upstream
        // results.
        const ParamValue values = loop->get_iterator_values();
        const ParamValue elements = iteration_elements(values);
        // A loop with no iteration values fails the command.
        if (elements.empty()) {
            colored_print(QStringLiteral("\n⚠ 循环节点没有迭代数据"), WARNING);
            colored_print(QStringLiteral("请检查循环参数设置是否正确"), WARNING);
            return false;
        }
        print_loop_config(loop);
        print_iterations(values, elements, QStringLiteral("\n执行循环..."));
        print_closing(QStringLiteral("循环节点单节点调试完成"));
        return true;
    } catch (const std::exception& e) {
        colored_print(QStringLiteral("\n❌ 执行出错：") + failure_text(e), ERROR);
        colored_print(failure_trace(e), ERROR);
        return false;
    }
}

bool DebugExecutor::debug_breakpoint_loop(RunLoop* loop, const QList<RunVertex*>& all_items) {
    print_banner(QStringLiteral("【断点调试】循环节点：") + shown_name(loop->loop_name()),
                 QStringLiteral("循环类型：") + loop->loop_type());
    try {
        // Unlike the single-loop command, the walk always runs here, even when all_items is empty.
        const QList<RunNode*> upstream = _get_loop_upstream_nodes(loop, all_items);
        // Printed before upstream inputs are applied, so this shows the panel settings; the
        // single-loop command prints it afterwards.
        print_loop_config(loop);
        if (!upstream.isEmpty()) {
            colored_print(QStringLiteral("\n执行上游依赖节点（共 %1 个）:").arg(upstream.size()),
                          INFO);
            for (int i = 0; i < upstream.size(); ++i)
                colored_print(QStringLiteral("  [%1] %2").arg(i + 1).arg(shown_name(upstream[i]->name)), DEBUG);
            if (!run_loop_upstream(upstream))
                return false;
        }
        // Called even with an empty upstream, in which case no setting changes.
        _apply_inputs_to_loop_node(loop, upstream);

        colored_print(QStringLiteral("\n执行循环 '%1'...").arg(shown_name(loop->loop_name())), INFO);
        const ParamValue values = loop->get_iterator_values();
        const ParamValue elements = iteration_elements(values);
        if (elements.empty()) {
            colored_print(QStringLiteral("\n⚠ 循环节点没有迭代数据"), WARNING);
            return false;
        }
        print_iterations(values, elements, QString());
        print_closing(QStringLiteral("循环节点断点调试完成"));
        return true;
    } catch (const std::exception& e) {
        colored_print(QStringLiteral("\n❌ 调试执行失败：") + failure_text(e), ERROR);
        colored_print(failure_trace(e), ERROR);
        return false;
    }
}

// These free functions forward to the static members; run_debug_command calls them.
bool debug_single_node(RunNode* node) {
    return DebugExecutor::debug_single_node(node);
}

bool debug_breakpoint(RunNode* target, const QList<RunNode*>& all_nodes) {
    return DebugExecutor::debug_breakpoint(target, all_nodes);
}

bool debug_single_loop_node(RunLoop* loop, const QList<RunVertex*>& all_items) {
    return DebugExecutor::debug_single_loop_node(loop, all_items);
}

bool debug_breakpoint_loop(RunLoop* loop, const QList<RunVertex*>& all_items) {
    return DebugExecutor::debug_breakpoint_loop(loop, all_items);
}

RunOutcome run_debug_command(const GraphSnapshot& snapshot, DebugCommand command, ItemId target,
                             RunObserver* observer, const StopToken* stop) {
    // Every status and result below lives on this graph built from the snapshot.
    RunGraph graph(snapshot, observer, stop);
    // Function nodes come first, then loops; only the loop commands use this list.
    QList<RunVertex*> all_items;
    for (RunNode* node : graph.all_function_nodes)
        all_items << node;
    for (RunLoop* loop : graph.loops)
        all_items << loop;
    bool succeeded = false;
    try {
        switch (command) {
        case DebugCommand::SingleNode:
        case DebugCommand::Breakpoint: {
            // A missing target or one of the wrong kind leaves succeeded false, so the command
            // returns Failed.
            auto* node = node_cast<RunNode>(graph.vertex(target));
            if (!node)
                break;
            // The target is reset before each command so an earlier result is not shown as this
            // run's.
            node->result = ParamValue();
            node->reset_status();
            succeeded = command == DebugCommand::SingleNode
                            ? debug_single_node(node)
                            : debug_breakpoint(node, graph.all_function_nodes);
            break;
        }
        case DebugCommand::SingleLoopNode:
        case DebugCommand::BreakpointLoop: {
            auto* loop = node_cast<RunLoop>(graph.vertex(target));
            if (!loop)
                break;
            // The loop's execution state is reset before the command for the same reason the node
            // target is.
            loop->reset_execution_state();
            succeeded = command == DebugCommand::SingleLoopNode
                            ? debug_single_loop_node(loop, all_items)
                            : debug_breakpoint_loop(loop, all_items);
            break;
        }
        }
    } catch (const RunStopped&) {
    }
    // Outcome is decided by the stop flag rather than by whether RunStopped was caught, so a stop
    // requested as the command finished still returns Stopped.
    if (!graph.stop_requested())
        return succeeded ? RunOutcome::Succeeded : RunOutcome::Failed;
    // What was running when the command was stopped did not finish: it goes back to idle.
    for (RunNode* node : graph.all_function_nodes)
        if (node->get_status() == RunNode::STATUS_RUNNING) {
            node->result = ParamValue();
            node->reset_status();
        }
    colored_print(QStringLiteral("⏹ 运行已停止"), WARNING);
    return RunOutcome::Stopped;
}

} // namespace orvane
