/*
 * Runs a multithread node's element nodes once per input element, each element as its own Python
 * script in a child interpreter, either through a local WorkerPool or on a Dask cluster. Every
 * script is generated before any worker starts, with calls keyed node_K by their position in the
 * plan's element order. All scripts share one marker token that locates the result block in each
 * child's output. A finished element passes through record, for per-node errors and times, and
 * on_outcome, for results, counts and failures. After the workers end, the run checks for a stop,
 * collects results in input or completion order, publishes them, sets element statuses and runs
 * the result nodes.
 */
#include "core/engine/thread_executor.h"

#include "core/engine/argument_resolver.h"
#include "core/engine/child_process.h"
#include "core/engine/cluster_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/iteration_support.h"
#include "core/engine/loop_executor.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/result_block.h"
#include "core/engine/result_markers.h"
#include "core/engine/run_graph.h"
#include "core/engine/run_plan.h"
#include "core/engine/worker_pool.h"
#include "core/nodes/python_literal.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

#include <QFileInfo>
#include <QHash>
#include <QMutexLocker>
#include <QSet>
#include <functional>

namespace orvane {

namespace {

// Prefix of the console lines this file prints about a multithread node.
const QString TAG = QStringLiteral("[多线程处理] ");

// The argument text of one input port of a node in an element script.
QString thread_argument(const RunMultithread* item, RunNode* node, RunPort* port,
                        const QList<RunNode*>& ordered_nodes) {
    // has_result counts a source as having a result only when it is one of this element's nodes.
    // The lambda holds ordered_nodes by reference, which stays valid for the call below.
    ArgumentRules rules;
    rules.iteration_source = item;
    rules.has_result = [&ordered_nodes](const RunNode* source) {
        return ordered_nodes.contains(const_cast<RunNode*>(source));
    };
    const Argument argument = resolve_argument(*node, *port, rules);
    // Each argument becomes Python text in the element script: the iteration value is the script's
    // iterator_value, a result is looked up by the source's position, and other values become
    // literals or None.
    switch (argument.kind) {
    case Argument::Kind::IterationValue:
        return QStringLiteral("iterator_value");
    case Argument::Kind::Result:
        // The index matches the call's position in _build_thread_scripts; a source at index 2
        // reads _results.get('node_2').
        return QStringLiteral("_results.get('node_%1')")
            .arg(ordered_nodes.indexOf(const_cast<RunNode*>(argument.source)));
    case Argument::Kind::Stored:
    case Argument::Kind::Literal:
        return to_python_literal(argument.value);
    default:
        return QStringLiteral("None");
    }
}

// node_{K} of the node whose value an element gives back (the run plan's rule).
QString thread_result_key(const RunMultithread* item, const QList<RunNode*>& ordered_nodes) {
    // When the collected node is not found, indexOf gives -1 and the key falls back to the last
    // position.
    const qsizetype k = ordered_nodes.indexOf(collected_node(item, ordered_nodes));
    return QStringLiteral("node_%1").arg(k >= 0 ? k : ordered_nodes.size() - 1);
}

// K of a "node_{K}" key, or -1.
int element_node_position(const ParamValue& key) {
    // Parses the keys that element scripts use in "times" and "errors". "node_3" gives 3, while
    // "node_x", "node_" and non-strings give -1; callers still check the range.
    if (!key.is_string())
        return -1;
    const QString text = QString::fromStdString(key.get<std::string>());
    bool ok = false;
    const int k = text.startsWith(QStringLiteral("node_")) ? text.mid(5).toInt(&ok) : -1;
    return ok ? k : -1;
}

// Runs the element scripts on the Dask cluster at `address`, `in_flight` at a time; every
// finished element goes through `record` and `on_outcome` as a local one does. A cluster that
// cannot run them fails the element nodes and the run, naming the address and the cause.
void run_on_cluster(RunMultithread* item, const QString& address, const QString& python_exe,
                    const QStringList& scripts, const QString& token, int in_flight,
                    const std::function<void(int, const ElementResult&)>& record,
                    const std::function<void(const TaskOutcome&)>& on_outcome) {
    _safe_print(TAG + QStringLiteral("在 Dask 集群上执行：%1").arg(address),
                QStringLiteral("info"));
    ClusterRun run;
    run.python_exe = python_exe;
    run.address = address;
    run.scripts = scripts;
    run.in_flight = in_flight;
    run.element_timeout_seconds = THREAD_SCRIPT_TIMEOUT_SECONDS;
    run.stop = item->graph->stop();
    // Indices already handled. A second callback for the same element is dropped, so each element
    // is recorded and counted once.
    QSet<int> finished;
    try {
        const QString warnings = run_elements_on_cluster(
            run,
            [&](const ClusterConnection& connection) {
                _safe_print(TAG + QStringLiteral("已连接 Dask 调度器 %1：%2 个工作进程（Python %3，"
                                                 "distributed %4）")
                                      .arg(address)
                                      .arg(connection.workers)
                                      .arg(connection.python, connection.distributed),
                            QStringLiteral("info"));
            },
            [&](int index, const ChildResult& child) {
                if (index < 0 || index >= scripts.size() || finished.contains(index))
                    return;
                finished.insert(index);
                TaskOutcome outcome;
                outcome.index = index;
                // The child's output is parsed as a local element's would be, so a failing element
                // becomes an outcome carrying an error text instead of an exception out of the
                // cluster run.
                try {
                    const ElementResult element =
                        _element_result(child, token, THREAD_SCRIPT_TIMEOUT_SECONDS);
                    record(index, element);
                    outcome.result = element.result;
                    outcome.ok = true;
                } catch (const std::exception& e) {
                    outcome.error = failure_text(e);
                } catch (const RunStopped&) {
                    outcome.error = QStringLiteral("运行已停止");
                }
                on_outcome(outcome);
            });
        if (!warnings.isEmpty())
            _safe_print(QStringLiteral("[子进程警告/错误]\n") + warnings,
                        QStringLiteral("warning"));
    } catch (const EngineError& e) {
        _safe_print(TAG + QStringLiteral("集群运行失败：") + e.message(), QStringLiteral("error"));
        throw;
    }
}

} // namespace

// A function-local static is created on first use, so every caller shares the same mutex.
QMutex& console_lock() {
    static QMutex lock;
    return lock;
}

// Holding the lock for each line keeps lines printed from worker callbacks from interleaving.
void _safe_print(const QString& text, const QString& type) {
    QMutexLocker lock(&console_lock());
    colored_print(text, type);
}

QStringList _build_thread_scripts(const RunMultithread* item, const QList<RunNode*>& ordered_nodes,
                                  const ParamValue& items, const QString& token) {
    QList<ScriptCall> calls;
    QStringList modules;
    for (int k = 0; k < ordered_nodes.size(); ++k) {
        RunNode* node = ordered_nodes[k];
        QString source;
        // A node whose run source cannot be produced ends up with an empty source and gets no
        // call, just like one without a function.
        try {
            source = node_run_source(node);
        } catch (const EngineError&) {
        }
        const std::optional<QString> func_name = function_name_of(source);
        if (source.isEmpty() || !func_name)
            continue; // left out of the script; its position still names the others' entries
        ScriptCall call;
        call.position = k;
        call.name = node->name;
        call.source = source;
        call.func_name = *func_name;
        // Ports for which leaves_default_to_python holds get no keyword argument in the call.
        for (RunPort* port : node->input_ports)
            if (!leaves_default_to_python(*node, *port))
                call.args << port->port_name + QLatin1Char('=') +
                                 thread_argument(item, node, port, ordered_nodes);
        // Module names from every included source are passed to every script.
        modules << imports_of(source);
        calls << call;
    }
    const QString result_key = thread_result_key(item, ordered_nodes);

    // One script per element, identical apart from the element value; all share the calls,
    // modules, result key and token.
    QStringList scripts;
    for (const ParamValue& element : items)
        scripts << build_thread_script(calls, modules, element, result_key, token);
    return scripts;
}

ElementResult _run_script(const QString& python_exe, const QString& script, const QString& token,
                          int timeout_seconds, const StopToken* stop) {
    // The timeout is passed in milliseconds, so 30 s becomes 30000.
    const ChildResult child =
        run_python_script(python_exe, script, QStringLiteral("orvane_thread"),
                          QFileInfo(python_exe).absolutePath(), timeout_seconds * 1000, stop);
    return _element_result(child, token, timeout_seconds);
}

ElementResult _element_result(const ChildResult& child, const QString& token, int timeout_seconds) {
    // A stop is checked first, so a stopped child is reported as a stop even if other flags are
    // set. Then come a failed start, a timeout, a crash and a non-zero exit.
    if (child.stopped)
        throw RunStopped{};
    if (!child.started)
        throw EngineError(QStringLiteral("执行失败: ") + child.error);
    if (child.timed_out)
        throw ExecutionTimeoutError(QStringLiteral("执行超时（%1秒）").arg(timeout_seconds));
    if (child.crashed)
        throw EngineError(crash_report(child));
    if (child.exit_code != 0) {
        // A failing script's message is its trimmed standard error, or its standard output when
        // standard error is empty.
        const QString error = child.std_err.trimmed();
        throw EngineError(error.isEmpty() ? child.std_out.trimmed() : error);
    }
    // With a zero exit, standard error is only printed as a warning and does not fail the element.
    const QString warnings = child.std_err.trimmed();
    if (!warnings.isEmpty())
        _safe_print(QStringLiteral("[子进程警告/错误]\n") + warnings, QStringLiteral("warning"));

    // The block is located by markers derived from this run's token. When it is absent, the error
    // shows the first 200 characters of output.
    const ResultBlock block = read_result_block(child.std_out, thread_markers(token));
    if (!block.found)
        throw EngineError(QStringLiteral("未找到结果标记，输出：") + child.std_out.left(200));
    if (!block.value)
        throw EngineError(QStringLiteral("无法解析执行结果 JSON: ") + block.parse_error);
    // A parsed block that reports failure throws the failure it carries. Node-level errors inside
    // a successful block come back in `errors` instead.
    if (!block.succeeded())
        throw EngineError(ResultBlock::failure_of(*block.value));
    const ParamValue& output = *block.value;
    ElementResult element;
    // Missing keys keep the defaults: the result is null, and errors or times of the wrong JSON
    // type are ignored.
    element.result = output.contains("result") ? output["result"] : ParamValue();
    const auto errors = output.find("errors");
    if (errors != output.end() && errors->is_array())
        element.errors = *errors;
    const auto times = output.find("times");
    if (times != output.end() && times->is_object())
        element.times = *times;
    return element;
}

void _execute_thread_result_nodes(RunMultithread* item, const QList<RunNode*>& result_nodes,
                                  const QList<RunNode*>& all_nodes) {
    // The nodes are re-sorted with function_nodes_in_order, and each passes through
    // _skip_when_blocked first.
    for (RunNode* node : function_nodes_in_order(result_nodes)) {
        if (_skip_when_blocked(node))
            continue;
        colored_print(QStringLiteral("  执行汇总结果节点：") + shown_name(node->name), QStringLiteral("debug"));
        // Each port wired from the aggregated-result port receives the whole collected list,
        // stored through set_param_value so the observer is told.
        for (RunPort* port : node->input_ports)
            for (RunWire* wire : port->connections)
                if (starts_at(wire, item, AGGREGATE_PORT))
                    node->set_param_value(port->port_name, item->get_aggregated_result());
        try {
            // Stays -1 unless _execute_node reports a time; in that case no run time is reported.
            double seconds = -1;
            const ParamValue result = _execute_node(node, all_nodes, ParamValue(), &seconds);
            node->set_status(RunNode::STATUS_SUCCESS);
            colored_print(QStringLiteral("    结果：") + to_python_display(result),
                          QStringLiteral("success"));
            if (seconds >= 0)
                node->report_run_time(seconds, QStringLiteral("    "));
        } catch (const std::exception& e) {
            // Only std::exception is caught, so RunStopped leaves this function.
            const QString message = failure_text(e);
            colored_print(QStringLiteral("    [ERROR] 节点 '%1' 出错：%2").arg(shown_name(node->name), message),
                          QStringLiteral("error"));
            node->set_status(RunNode::STATUS_ERROR, message);
        }
    }
}

ParamValue execute_multithreaded_node(RunMultithread* item, const QList<RunNode*>& all_nodes) {
    // The plan is built with this one container, so containers.first() is its plan.
    const RunPlan plan = plan_run(all_nodes, {item});
    return execute_planned_multithread(item, all_nodes, plan.containers.first());
}

ParamValue execute_planned_multithread(RunMultithread* item, const QList<RunNode*>& all_nodes,
                                       const ContainerPlan& plan) {
    // The size n of the elements fixes the number of scripts and tasks.
    const ParamValue items = iteration_elements(item->get_input_list());
    const int thread_count = item->get_thread_count();
    const QString order = item->get_return_order();
    const int n = int(items.size());
    // On a cluster the thread count is the number of elements in flight; the limit of
    // interpreters on this machine does not apply there.
    const QString cluster_address = item->graph->dask_scheduler;
    const bool on_cluster = !cluster_address.isEmpty();
    // Returning before reset_execution_state means an empty input list leaves the earlier
    // collected results and node statuses as they were.
    if (n == 0) {
        colored_print(TAG + QStringLiteral("输入列表为空，跳过执行"), QStringLiteral("warning"));
        return ParamValue::array();
    }
    // Every thread is an interpreter process: a stored count above the limit is lowered for the
    // run, and the results are the same as with the stored count.
    const int limit = on_cluster ? 0 : item->settings.thread_limit;
    // A stored count of 16 with a limit of 8 runs 8 workers and warns. A limit of 0, or any
    // cluster run, keeps the stored count.
    const int allowed = limit > 0 ? qMin(thread_count, limit) : thread_count;
    if (allowed < thread_count)
        colored_print(TAG + QStringLiteral("线程数 %1 超过上限 %2（设置：执行 → 多线程最大线程数），"
                                           "本次运行使用 %2 个线程")
                                .arg(thread_count)
                                .arg(limit),
                      QStringLiteral("warning"));
    // There are never more workers than elements and never fewer than one: 8 allowed with 3
    // elements gives 3, and 0 allowed gives 1.
    const int pool_size = qMax(1, qMin(allowed, n));

    colored_print(TAG + QStringLiteral("开始执行，输入列表长度：%1，线程数：%2，返回顺序：%3")
                            .arg(n)
                            .arg(pool_size)
                            .arg(order),
                  QStringLiteral("info"));
    colored_print(QStringLiteral("  迭代节点：") + name_list(plan.element_nodes),
                  QStringLiteral("debug"));
    // Resetting here, before any element finishes, makes the add_result calls below start from an
    // empty list.
    item->reset_execution_state();

    const QString python_exe = batch_interpreter();

    // This path needs neither element nodes nor nodes on a cycle. With only nodes on a cycle, the
    // scripts are still built and run.
    if (plan.element_nodes.isEmpty() && plan.on_cycle.isEmpty()) {
        colored_print(TAG + QStringLiteral("没有连接到迭代值的节点，直接返回输入列表"),
                      QStringLiteral("warning"));
        for (const ParamValue& element : items)
            item->add_result(element);
        item->publish_results();
        // The collected list is the input list then; what reads it still runs, as a loop
        // without element nodes does, and as the exported script does.
        if (!plan.result_nodes.isEmpty())
            _execute_thread_result_nodes(item, plan.result_nodes, all_nodes);
        return items;
    }

    // Every script is written before the first worker starts: workers never touch the canvas.
    const QList<RunNode*>& ordered = plan.element_nodes;
    // One token per run, shared by every element script and by the parsing in _element_result.
    const QString token = new_marker_token();
    const QStringList scripts = _build_thread_scripts(item, ordered, items, token);

    // by_index, node_errors_by_index, seconds_by_position, completion_order, finished and
    // successful are changed only under this lock.
    QMutex results_lock;
    QHash<int, ParamValue> by_index;
    QHash<int, ParamValue> node_errors_by_index;
    QHash<int, double> seconds_by_position; // summed over the elements
    ParamValue completion_order = ParamValue::array();
    int finished = 0;
    int successful = 0;
    // The last failure of each node, and of elements that failed as a whole.
    QHash<RunNode*, QString> node_failures;
    // Holds only the latest whole-element failure; one such failure is enough to fail every
    // element node below.
    QString element_failure;

    const StopToken* stop = item->graph->stop();
    // Called with each element whose output parsed. Times of 0.5 s and 0.7 s under "node_1" in two
    // elements sum to 1.2 s for position 1.
    const auto record = [&](int index, const ElementResult& element) {
        QMutexLocker lock(&results_lock);
        node_errors_by_index.insert(index, element.errors);
        for (auto it = element.times.begin(); it != element.times.end(); ++it) {
            const int k = element_node_position(ParamValue(it.key()));
            if (k >= 0 && it.value().is_number())
                seconds_by_position[k] += it.value().get<double>();
        }
    };
    const auto on_outcome = [&](const TaskOutcome& outcome) {
        // Elements ended by a stop are not failures of the graph.
        if (stop_requested(stop))
            return;
        int finished_now = 0;
        {
            QMutexLocker lock(&results_lock);
            // A failed element adds null in both orders, so the results keep one entry per
            // finished element.
            const ParamValue value = outcome.ok ? outcome.result : ParamValue();
            by_index.insert(outcome.index, value);
            completion_order.push_back(value);
            finished_now = ++finished;
            // An element succeeded only when every node it ran did: a node failure inside
            // it still lets the script hand back a block.
            if (outcome.ok && node_errors_by_index.value(outcome.index).empty())
                ++successful;
        }
        // A failed element has no node errors to print; its message is kept for the statuses set
        // after all elements end.
        if (!outcome.ok) {
            element_failure = QStringLiteral("item[%1]: %2").arg(outcome.index).arg(outcome.error);
            _safe_print(
                TAG +
                    QStringLiteral("线程出错 - item[%1]: %2").arg(outcome.index).arg(outcome.error),
                QStringLiteral("error"));
            return;
        }
        _safe_print(
            TAG +
                QStringLiteral("完成 item[%1] (%2/%3)").arg(outcome.index).arg(finished_now).arg(n),
            QStringLiteral("info"));
        ParamValue node_errors;
        {
            QMutexLocker lock(&results_lock);
            node_errors = node_errors_by_index.value(outcome.index);
        }
        // Each entry is expected to be an object with a node_K key under "node" and a message
        // under "error". Other entries are skipped, and an unknown key prints "?" without changing
        // any status.
        for (const ParamValue& error : node_errors) {
            if (!error.is_object())
                continue;
            const int k = element_node_position(error.value("node", ParamValue()));
            RunNode* node = k >= 0 && k < ordered.size() ? ordered[k] : nullptr;
            const QString message = to_python_display(error.value("error", ParamValue("未知错误")));
            _safe_print(TAG +
                            QStringLiteral("节点出错 - item[%1]: 节点 '%2' 执行出错：%3")
                                .arg(outcome.index)
                                .arg(node ? shown_name(node->name) : QStringLiteral("?"), message),
                        QStringLiteral("error"));
            if (node)
                node_failures.insert(node, message);
        }
    };
    if (on_cluster) {
        try {
            run_on_cluster(item, cluster_address, python_exe, scripts, token, pool_size, record,
                           on_outcome);
        } catch (const EngineError& e) {
            // Nothing ran locally instead: the element nodes fail with the cluster's cause.
            for (RunNode* node : plan.element_nodes)
                node->set_status(RunNode::STATUS_ERROR, e.message());
            throw;
        }
    } else {
        // Each task runs script `index` in its own interpreter and records its errors and times
        // before returning the result.
        WorkerPool pool(pool_size);
        pool.run(
            n,
            [&](int index) {
                const ElementResult element = _run_script(python_exe, scripts[index], token,
                                                          THREAD_SCRIPT_TIMEOUT_SECONDS, stop);
                record(index, element);
                return element.result;
            },
            on_outcome, stop);
    }
    // The stop check comes before anything is published. A stopped run throws RunStopped here,
    // with collected results still empty and element statuses unchanged.
    item->graph->check_stop();
    _safe_print(TAG + QStringLiteral("所有线程完成！成功：%1/%2").arg(successful).arg(n),
                QStringLiteral("info"));
    // Positions with no reported time get no report. report_run_time itself acts only when the run
    // shows run times.
    for (int k = 0; k < ordered.size(); ++k)
        if (seconds_by_position.contains(k))
            ordered[k]->report_run_time(seconds_by_position.value(k));

    ParamValue final_results = ParamValue::array();
    // An index missing from by_index reads as null. If elements finish in the order 2, 0, 1, input
    // order gives [r0, r1, r2] and completion order gives [r2, r0, r1].
    if (order == RunMultithread::ORDER_INPUT) {
        for (int index = 0; index < n; ++index)
            final_results.push_back(by_index.value(index));
    } else {
        final_results = completion_order;
    }
    for (const ParamValue& value : final_results)
        item->add_result(value);
    item->publish_results();

    // A node that failed for some element shows its last failure; an element that failed as a
    // whole (its interpreter died, timed out or gave no result) fails every node it ran.
    for (RunNode* node : plan.element_nodes) {
        // A node's own failure text takes precedence over a whole-element failure.
        if (node_failures.contains(node))
            node->set_status(RunNode::STATUS_ERROR, node_failures.value(node));
        else if (!element_failure.isEmpty())
            node->set_status(RunNode::STATUS_ERROR, element_failure);
        else
            node->set_status(RunNode::STATUS_SUCCESS);
    }

    // Result nodes run after the element statuses are set, with the published list in their
    // aggregated-result inputs.
    if (!plan.result_nodes.isEmpty()) {
        colored_print(QStringLiteral("\n") + TAG + QStringLiteral("执行汇总结果节点..."),
                      QStringLiteral("info"));
        _execute_thread_result_nodes(item, plan.result_nodes, all_nodes);
    }
    colored_print(TAG + QStringLiteral("汇总结果：") + to_python_display(final_results),
                  QStringLiteral("success"));
    // The returned list is the same one that was collected into the container.
    return final_results;
}

} // namespace orvane
