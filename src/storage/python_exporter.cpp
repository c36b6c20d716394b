/*
 * Turns a graph snapshot into the text of a stand-alone Python script and writes it to disk.
 * build_script first runs _collect_functions, which fills node_functions and all_imports;
 * _imports, _functions and _main all read those. It then joins the header, the imports, one
 * namespaced function per function node, and a main function. _main asks plan_run for the editor's
 * steps and writes one block per step: _simple_block for a lone node, _loop_block or
 * _multithread_block for a container, then any nodes reading the container's collected list under
 * an if. _argument turns each input port into a Python expression, and reads element-local results
 * while _element_body is set.
 */
#include "storage/python_exporter.h"

#include "config/file_io.h"
#include "core/engine/argument_resolver.h"
#include "core/engine/batch_executor.h"
#include "core/engine/engine_error.h"
#include "core/engine/graph_executor.h"
#include "core/engine/iteration_scripts.h"
#include "core/engine/loop_node_sets.h"
#include "core/engine/node_namespaces.h"
#include "core/engine/result_portability.h"
#include "core/engine/run_plan.h"
#include "core/nodes/container_values.h"
#include "core/nodes/node_source_scanners.h"
#include "core/nodes/python_literal.h"

#include <QDateTime>
#include <algorithm>

namespace orvane {

namespace {

// Indentation levels of the generated code: main's body, a try body, a for body or nested
// function, and a try nested inside that.
const QString FOUR = QStringLiteral("    ");
const QString EIGHT = QStringLiteral("        ");
const QString TWELVE = QStringLiteral("            ");
const QString SIXTEEN = QStringLiteral("                ");

// Both lookups use .get with a default, so a node that never ran or failed gives None instead of
// raising KeyError. Failure entries carry no 'result' key, so they also give None. For index 3
// this reads results.get('node_3', {}).get('result').
QString result_of(int index) {
    return QStringLiteral("results.get('node_%1', {}).get('result')").arg(index);
}

// Where the multithread elements of an exported script run: the Dask scheduler given on the
// command line or in ORVANE_DASK_SCHEDULER, else this machine.
constexpr char DASK_HELPERS[] = R"PY(def _dask_scheduler_address():
    """多线程节点的元素在哪里运行：--dask-scheduler 地址（或环境变量 ORVANE_DASK_SCHEDULER）
    给出的 Dask 集群；都没有时在本机运行。"""
    import argparse
    parser = argparse.ArgumentParser(description='Tavrin 导出的工作流')
    parser.add_argument('--dask-scheduler', metavar='地址',
                        default=os.environ.get('ORVANE_DASK_SCHEDULER', ''),
                        help='在该 Dask 调度器（如 tcp://host:8786）的集群上运行多线程节点的元素')
    # Other arguments are left alone, as the script always did.
    return parser.parse_known_args()[0].dask_scheduler.strip()


def _connect_dask(address):
    """连接 Dask 调度器。连不上或版本不一致时以清楚的消息结束，从不退回本机运行。"""
    if not address:
        return None
    try:
        from distributed import Client
    except ImportError as error:
        print(f'无法导入 distributed（{error}），无法连接 Dask 调度器 {address}', file=sys.stderr)
        os._exit(1)
    try:
        client = Client(address, timeout=10)
    except Exception as error:
        print(f'无法连接 Dask 调度器 {address}：{type(error).__name__}: {error}', file=sys.stderr)
        sys.stderr.flush()
        os._exit(1)
    try:
        client.get_versions(check=True)
    except ValueError as error:
        client.close()
        print(f'Dask 调度器 {address} 与本机的版本不一致：{error}', file=sys.stderr)
        sys.exit(1)
    return client


)PY";

// The literal of a list setting's JSON text; "[]" when it is empty or not JSON.
QString list_literal(const QString& text) {
    // Only a text that parses as JSON is converted to a literal; anything else falls back to an
    // empty Python list.
    const std::optional<ParamValue> parsed = parse_json_text(text);
    return parsed ? to_python_literal(*parsed) : QStringLiteral("[]");
}

} // namespace

// A vertex's index is its position in vertices_in_order. Every generated name (node_N, result_N,
// loop_result_N, thread_result_N, {FUNC}_N) is built from that index through node_id_to_idx.
PythonExporter::PythonExporter(const GraphSnapshot& graph) : _graph(graph) {
    all_nodes = _graph.vertices_in_order;
    for (int i = 0; i < all_nodes.size(); ++i)
        node_id_to_idx.insert(all_nodes[i], i);
}

// Both containers are cleared first, so calling build_script twice does not duplicate records or
// imports.
void PythonExporter::_collect_functions() {
    node_functions.clear();
    all_imports.clear();
    for (int i = 0; i < all_nodes.size(); ++i) {
        const auto* node = node_cast<RunNode>(all_nodes[i]);
        // Vertices that are not RunNode, such as loops and multithread nodes, get no function
        // record.
        if (!node)
            continue;
        FunctionRecord record;
        record.source = BatchGraphExecutor::node_source(node);
        const std::optional<QString> func_name = extract_func_name(record.source);
        if (!func_name)
            throw EngineError(NO_FUNCTION_FOUND);
        for (const QString& module : extract_imports(record.source))
            all_imports.insert(module);
        record.func_name = *func_name;
        // The position suffix keeps two nodes with the same function name apart: "add" at position
        // 2 becomes "add_2", and at position 5 it becomes "add_5".
        record.unique_name = QStringLiteral("%1_%2").arg(record.func_name).arg(i);
        record.node = node;
        record.name = node->name;
        record.index = i;
        node_functions << record;
    }
}

// A linear search over the records; it returns null for any vertex _collect_functions skipped, and
// every caller then writes nothing for that node.
const PythonExporter::FunctionRecord* PythonExporter::_record(const RunNode* node) const {
    for (const FunctionRecord& record : node_functions)
        if (record.node == node)
            return &record;
    return nullptr;
}

// The timestamp is local time when the script is built, so two exports of the same graph differ in
// this line.
QString PythonExporter::_header() const {
    const QString time =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return QStringList{QStringLiteral("#!/usr/bin/env python"),
                       QStringLiteral("# -*- coding: utf-8 -*-"),
                       QStringLiteral("\"\"\""),
                       QStringLiteral("Tavrin 导出的工作流"),
                       QString(),
                       QStringLiteral("此文件由 Orvane 自动生成。"),
                       QString(),
                       QStringLiteral("运行方式:"),
                       QStringLiteral("    python 此文件.py"),
                       QString(),
                       QStringLiteral("生成时间：") + time,
                       QStringLiteral("\"\"\"")}
        .join(QLatin1Char('\n'));
}

// Before the node imports, the generated code walks a short list of candidate directories starting
// with the script's own. It prepends the first one that has a 'utils' subdirectory to sys.path.
QString PythonExporter::_imports() const {
    QStringList lines{
        QStringLiteral("import sys"),
        QStringLiteral("import json"),
        QStringLiteral("import os"),
        QString(),
        QStringLiteral("# 添加项目根目录到路径"),
        QStringLiteral("script_dir = os.path.dirname(os.path.abspath(__file__))"),
        QStringLiteral(
            "for parent in [script_dir] + [os.path.dirname(script_dir) for _ in range(3)]:"),
        QStringLiteral(
            "    if os.path.isdir(parent) and os.path.isdir(os.path.join(parent, 'utils')):"),
        QStringLiteral("        sys.path.insert(0, parent)"),
        QStringLiteral("        break"),
        QString(),
    };
    // sys, json and os are already written above, so they are dropped here to avoid importing them
    // twice.
    QStringList modules;
    for (const QString& module : all_imports)
        if (module != QLatin1String("sys") && module != QLatin1String("json") &&
            module != QLatin1String("os"))
            modules << module;
    // Sorting by UCS-4 code points makes the import order independent of QSet's hash order, so the
    // same graph always gives the same lines. Uppercase names sort before lowercase ones, e.g.
    // "PIL" before "numpy".
    std::sort(modules.begin(), modules.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    for (const QString& module : modules)
        lines << QStringLiteral("import ") + module;
    // The separating blank line is added only when at least one module was written.
    if (!modules.isEmpty())
        lines << QString();
    return lines.join(QLatin1Char('\n'));
}

QString PythonExporter::_functions() const {
    QStringList lines{QStringLiteral("# ==================== 节点函数定义 ====================")};
    // With no function nodes, the namespace helper lines are skipped too, because no node block
    // would use them.
    if (node_functions.isEmpty()) {
        lines << QStringLiteral("# 无普通节点，仅包含循环节点/多线程节点");
        return lines.join(QLatin1Char('\n'));
    }
    lines << node_namespace_helper_lines();
    // Each source goes into its own namespace block bound to its unique name, so identically named
    // functions or module-level names in two nodes do not collide. The name is escaped for the
    // comment line, while the label passed to the block uses it raw.
    for (const FunctionRecord& record : node_functions) {
        lines << QStringLiteral("# 节点 %1: %2")
                     .arg(record.index)
                     .arg(python_comment_text(record.name));
        lines << node_namespace_block(
                     record.unique_name,
                     QStringLiteral("<节点 %1: %2>").arg(record.index).arg(record.name),
                     record.source, record.func_name)
              << QString();
    }
    return lines.join(QLatin1Char('\n'));
}

QString PythonExporter::_argument(const RunNode* node, const RunPort* port,
                                  bool in_loop_body) const {
    // True only while _multithread_block is writing an element and this node belongs to that
    // element.
    const bool in_element = _element_body && _element_body->element_nodes.contains(node);
    // An unconnected port takes the node's own parameter as a literal, or None when the node has
    // no value for it.
    if (port->connections.isEmpty()) {
        const auto own = node->param_values.find(port->port_name.toStdString());
        return own != node->param_values.end() ? to_python_literal(*own) : QStringLiteral("None");
    }
    // Only the first connection of a port is read; further wires into the same port are ignored.
    const RunPort* start = port->connections.first()->start_port;
    const RunVertex* source = start ? start->parent_node : nullptr;
    const auto index = node_id_to_idx.constFind(source);
    // A wire from a vertex that is not exported, or with no start port, gives None.
    if (!source || index == node_id_to_idx.constEnd())
        return QStringLiteral("None");
    const int j = index.value();
    switch (source->kind) {
    case VertexKind::Loop:
        // A loop's iteration value exists only inside the generated for loop. Outside it, such as
        // for a node reading the loop from after it, the argument is None.
        if (start->port_name == ITERATION_PORT)
            return in_loop_body ? QStringLiteral("iterator_value") : QStringLiteral("None");
        if (start->port_name == AGGREGATE_PORT)
            return QStringLiteral("loop_result_%1").arg(j);
        return QStringLiteral("None");
    case VertexKind::Multithread:
        // No in_loop_body check is needed here: element nodes are written inside process_item,
        // which always binds iterator_value.
        if (start->port_name == ITERATION_PORT)
            return QStringLiteral("iterator_value");
        if (start->port_name == AGGREGATE_PORT)
            return QStringLiteral("thread_result_%1").arg(j);
        return QStringLiteral("None");
    case VertexKind::Function:
        break;
    }
    // Inside a multithread element the element's own nodes keep their results to themselves.
    if (in_element &&
        _element_body->element_nodes.contains(node_cast<RunNode>(const_cast<RunVertex*>(source))))
        return QStringLiteral("local_results.get('node_%1', {}).get('result')").arg(j);
    return result_of(j);
}

QString PythonExporter::_simple_block(const RunNode* node, const QString& indent,
                                      bool in_loop_body) const {
    // Non-function vertices, and nodes without a record, produce no code.
    const FunctionRecord* record = _record(node);
    if (!record)
        return QString();
    QStringList arguments;
    // Ports that leaves_default_to_python accepts are left out of the call entirely, so the Python
    // function's own default applies.
    for (const RunPort* port : node->input_ports)
        if (!leaves_default_to_python(*node, *port))
            arguments << port->port_name + QLatin1Char('=') + _argument(node, port, in_loop_body);
    // The name is escaped separately for a single-quoted literal and for an f-string, because the
    // same raw name is unsafe in both places in different ways.
    const QString i = QString::number(record->index);
    const QString quoted = python_single_quoted_body(record->name);
    const QString in_fstring = _fstring_name(record->name);
    QStringList lines;
    // The try/except lets a failing node record success False and lets the script go on; later
    // readers then get None through result_of.
    lines << indent + QStringLiteral("# 执行节点 %1: %2").arg(i, python_comment_text(record->name))
          << indent + QStringLiteral("try:")
          << indent + QStringLiteral("    result_%1 = %2(%3)")
                          .arg(i, record->unique_name, arguments.join(QStringLiteral(", ")))
          << indent + QStringLiteral("    results['node_%1'] = {").arg(i)
          << indent + QStringLiteral("        'success': True,")
          << indent + QStringLiteral("        'result': result_%1,").arg(i)
          << indent + QStringLiteral("        'node_name': '%1'").arg(quoted)
          << indent + QStringLiteral("    }")
          << indent +
                 QStringLiteral("    logs.append(f'节点 %1 执行完成：{_orvane_shown(result_%2)}')")
                     .arg(in_fstring, i)
          << indent + QStringLiteral("except Exception as e:")
          << indent + QStringLiteral("    error_msg = f'节点 %1 执行出错：{e}'").arg(in_fstring)
          << indent +
                 QStringLiteral("    results['node_%1'] = {'success': False, 'error': error_msg}")
                     .arg(i)
          << indent + QStringLiteral("    logs.append(error_msg)") << QString();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The first wire whose source is an exported vertex supplies the value. Only when no such wire
// exists does the loop's own setting apply.
QString PythonExporter::_loop_input(const RunLoop* loop, const QString& port_name) const {
    if (const RunPort* port = loop->input_port(port_name)) {
        for (const RunWire* wire : port->connections) {
            const RunVertex* source = wire->start_port ? wire->start_port->parent_node : nullptr;
            const auto index = node_id_to_idx.constFind(source);
            if (source && index != node_id_to_idx.constEnd())
                return result_of(index.value());
        }
    }
    const LoopSettings& settings = loop->settings;
    if (port_name == QStringLiteral("最小值"))
        return to_python_literal(settings.range_start_value());
    if (port_name == QStringLiteral("最大值"))
        return to_python_literal(settings.range_end_value());
    if (port_name == QStringLiteral("步长"))
        return to_python_literal(settings.range_step_value());
    // Any port name other than the three range ports falls back to the list data, which becomes
    // "[]" when it is not valid JSON.
    return list_literal(settings.list_data);
}

// The whole loop runs inside one try. loop_result_N is bound before anything can raise, so main's
// later "if loop_result_N:" never meets an undefined name. A failure such as range() with step 0
// leaves the list empty, so its readers are skipped.
QString PythonExporter::_loop_block(RunLoop* loop, const ContainerPlan& plan) {
    const bool range = loop->settings.is_range_loop();
    const QString index = QString::number(node_id_to_idx.value(loop));
    const QString kind = range ? QStringLiteral("区间循环") : QStringLiteral("List 循环");
    QStringList lines;
    if (range) {
        lines << FOUR + QStringLiteral("# 执行节点 %1: 区间循环 (Range Loop)").arg(index);
    } else {
        lines << FOUR + QStringLiteral("# 执行节点 %1: List 循环").arg(index);
    }
    lines << FOUR + QStringLiteral("try:")
          << EIGHT + QStringLiteral("loop_result_%1 = []").arg(index);
    if (range)
        lines << EIGHT + QStringLiteral("iterator_values = list(range(%1, %2, %3))")
                             .arg(_loop_input(loop, QStringLiteral("最小值")),
                                  _loop_input(loop, QStringLiteral("最大值")),
                                  _loop_input(loop, QStringLiteral("步长")));
    else
        lines << EIGHT + QStringLiteral("iterator_values = ") +
                     _loop_input(loop, QStringLiteral("列表数据"));
    lines << EIGHT +
                 QStringLiteral("logs.append(f'%1开始：共{len(iterator_values)}次迭代')").arg(kind)
          << QString() << EIGHT + QStringLiteral("for iterator_value in iterator_values:");

    QString body;
    // The element nodes are written in plan order inside the for loop. With in_loop_body true,
    // they can read iterator_value.
    for (const RunNode* node : plan.element_nodes)
        body += _simple_block(node, TWELVE, true);
    // The header lines and body are flattened into text here, and lines is cleared so it can be
    // reused for the collecting tail.
    QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n') + body;
    lines.clear();
    // An iteration gives back the collected node's result (None when it failed), and the
    // iteration value itself when the loop has no nodes, as the editor's run does.
    if (!plan.collected && !plan.on_cycle.isEmpty()) {
        lines << TWELVE + QStringLiteral("# 循环内的节点连成环，不运行")
              << TWELVE + QStringLiteral("loop_result_%1.append(None)").arg(index);
    } else if (!plan.collected) {
        lines << TWELVE + QStringLiteral("# 循环内无节点：收集迭代值本身")
              << TWELVE + QStringLiteral("loop_result_%1.append(iterator_value)").arg(index);
    } else {
        // The iteration's value is taken from the global results entry the collected node wrote
        // during this iteration; a failed run appends None, which keeps one entry per iteration.
        const QString last = QString::number(node_id_to_idx.value(plan.collected));
        lines << TWELVE + QStringLiteral("# 收集本次迭代结果")
              << TWELVE + QStringLiteral("if results.get('node_%1', {}).get('success'):").arg(last)
              << TWELVE + QStringLiteral("    loop_result_%1.append(results['node_%2']['result'])")
                              .arg(index, last)
              << TWELVE + QStringLiteral("else:")
              << TWELVE + QStringLiteral("    loop_result_%1.append(None)").arg(index);
    }
    lines << QString()
          << EIGHT + QStringLiteral("logs.append(f'%1完成，执行了{len(iterator_values)}次迭代')")
                         .arg(kind)
          << FOUR + QStringLiteral("except Exception as e:")
          << EIGHT + QStringLiteral("error_msg = f'%1执行出错：{e}'").arg(kind)
          << EIGHT + QStringLiteral("logs.append(error_msg)")
          << EIGHT + QStringLiteral("results['node_%1'] = {'success': False, 'error': error_msg}")
                         .arg(index)
          << QString();
    return text + lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

QString PythonExporter::_multithread_block(RunMultithread* item, const ContainerPlan& plan) {
    // The multithread node's own index names thread_result_N and its failure entry in results.
    const QString index = QString::number(node_id_to_idx.value(item));
    QString list = QStringLiteral("[]");
    const RunPort* list_port = item->input_port(QStringLiteral("输入列表"));
    // A connected list input reads the first wire's source result. When that source is not
    // exported, the list stays "[]" rather than falling back to the setting.
    if (list_port && !list_port->connections.isEmpty()) {
        const RunPort* start = list_port->connections.first()->start_port;
        const auto found = node_id_to_idx.constFind(start ? start->parent_node : nullptr);
        if (start && found != node_id_to_idx.constEnd())
            list = result_of(found.value());
    } else {
        list = list_literal(item->settings.input_list);
    }
    // process_item is defined inside the try so it closes over results, logs and the node
    // functions. Each call builds its own local_results, so concurrent elements do not share node
    // entries.
    QStringList lines;
    lines
        << FOUR + QStringLiteral("# 执行节点 %1: 多线程处理").arg(index)
        << FOUR + QStringLiteral("try:")
        << EIGHT + QStringLiteral("from concurrent.futures import ThreadPoolExecutor, as_completed")
        << EIGHT + QStringLiteral("thread_result_%1 = []").arg(index)
        << EIGHT + QStringLiteral("input_list = ") + list
        << EIGHT + QStringLiteral("thread_count = %1").arg(item->settings.thread_count)
        << EIGHT +
               QStringLiteral(
                   "logs.append(f'多线程处理开始：{len(input_list)}个项目，{thread_count}个线程')")
        << QString() << EIGHT + QStringLiteral("def process_item(item):")
        << TWELVE + QStringLiteral("iterator_value = item")
        << TWELVE + QStringLiteral("local_results = {}");
    // Every node of the element's chain runs for every element; a node that fails leaves
    // None to the nodes after it, as in the editor's run.
    _element_body = &plan;
    // _element_body is set for the duration of this loop so _argument sends references between the
    // element's own nodes to local_results.
    for (const RunNode* node : plan.element_nodes) {
        const FunctionRecord* record = _record(node);
        if (!record)
            continue;
        // Arguments use in_loop_body false; iteration-port reads still give iterator_value through
        // the Multithread case in _argument.
        QStringList arguments;
        for (const RunPort* port : node->input_ports)
            if (!leaves_default_to_python(*node, *port))
                arguments << port->port_name + QLatin1Char('=') + _argument(node, port, false);
        const QString k = QString::number(record->index);
        lines << TWELVE + QStringLiteral("try:")
              << SIXTEEN + QStringLiteral("result_%1 = %2(%3)")
                               .arg(k, record->unique_name, arguments.join(QStringLiteral(", ")))
              << SIXTEEN + QStringLiteral(
                               "local_results['node_%1'] = {'success': True, 'result': result_%1}")
                               .arg(k)
              << TWELVE + QStringLiteral("except Exception as e:")
              << SIXTEEN + QStringLiteral("error_msg = f'节点 %1 执行出错：{e}'")
                               .arg(_fstring_name(record->name))
              << SIXTEEN + QStringLiteral("logs.append(error_msg)")
              << SIXTEEN + QStringLiteral(
                               "local_results['node_%1'] = {'success': False, 'error': error_msg}")
                               .arg(k);
    }
    // Cleared at once so that later _argument calls, such as for the nodes reading
    // thread_result_N, use main's global results.
    _element_body = nullptr;
    // The element's result: its collected node's, the element itself without nodes.
    if (!plan.collected && !plan.on_cycle.isEmpty())
        lines << TWELVE + QStringLiteral("return None  # 处理节点连成环，不运行");
    else if (!plan.collected)
        lines << TWELVE + QStringLiteral("return item  # 无处理节点");
    else
        lines << TWELVE + QStringLiteral("return local_results.get('node_%1', {}).get('result')")
                              .arg(node_id_to_idx.value(plan.collected));
    // The results are handed on in the node's return order, as the editor does.
    const bool completion = item->settings.return_order == MultithreadSettings::ORDER_COMPLETION;
    const QString result_list = QStringLiteral("thread_result_%1").arg(index);
    // as_completed yields futures as they finish, so completion order follows finishing time.
    // Otherwise the futures list keeps input order.
    const QString futures_in_order =
        completion ? QStringLiteral("as_completed(futures)") : QStringLiteral("futures");
    // Without a Dask client, the elements run on a local thread pool of thread_count workers. With
    // a client, each element returns its result together with the log lines it appended, and main
    // extends its own logs with them.
    lines << QString() << EIGHT + QStringLiteral("if dask_client is None:")
          << TWELVE +
                 QStringLiteral("with ThreadPoolExecutor(max_workers=thread_count) as executor:")
          << SIXTEEN + QStringLiteral(
                           "futures = [executor.submit(process_item, item) for item in input_list]")
          << SIXTEEN +
                 QStringLiteral("%1 = [f.result() for f in %2]").arg(result_list, futures_in_order)
          << EIGHT + QStringLiteral("else:")
          << TWELVE + QStringLiteral("# 在 Dask 集群的工作进程上运行：元素的日志随结果一起交回")
          << TWELVE + QStringLiteral("def process_item_on_worker(item):")
          << SIXTEEN + QStringLiteral("first_log = len(logs)")
          << SIXTEEN + QStringLiteral("return process_item(item), logs[first_log:]")
          << TWELVE + QStringLiteral("with dask_client.get_executor(pure=False) as executor:")
          << SIXTEEN + QStringLiteral("futures = [executor.submit(process_item_on_worker, item) "
                                      "for item in input_list]")
          << SIXTEEN + QStringLiteral("%1 = []").arg(result_list)
          << SIXTEEN + QStringLiteral("for f in %1:").arg(futures_in_order)
          << SIXTEEN + FOUR + QStringLiteral("value, element_logs = f.result()")
          << SIXTEEN + FOUR + QStringLiteral("logs.extend(element_logs)")
          << SIXTEEN + FOUR + QStringLiteral("%1.append(value)").arg(result_list) << QString()
          << EIGHT + QStringLiteral(
                         "logs.append(f'多线程处理完成：处理了{len(thread_result_%1)}个项目')")
                         .arg(index)
          << FOUR + QStringLiteral("except Exception as e:")
          << EIGHT + QStringLiteral("error_msg = f'多线程处理执行出错：{e}'")
          << EIGHT + QStringLiteral("logs.append(error_msg)")
          << EIGHT + QStringLiteral("results['node_%1'] = {'success': False, 'error': error_msg}")
                         .arg(index)
          << QString();
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The generated helpers come first at module level, then main. shown_value_code is trimmed and
// followed by two blank lines, giving Python's usual spacing between top-level definitions.
QString PythonExporter::_main() {
    // A log line shows a result with str(); one whose repr raises must not fail its node.
    QString text = shown_value_code().trimmed() + QStringLiteral("\n\n\n");
    // Any multithread vertex at all switches on the Dask helpers, the client connection and its
    // closing.
    bool has_multithread = false;
    for (const RunVertex* vertex : all_nodes)
        has_multithread = has_multithread || vertex->kind == VertexKind::Multithread;
    // Multithread elements run on a Dask cluster when the script is given one; without it the
    // script never imports dask.
    if (has_multithread)
        text += QString::fromUtf8(DASK_HELPERS);
    text += QStringLiteral("# ==================== 主执行函数 ====================\n\n"
                           "def main():\n"
                           "    \"\"\"主执行函数\"\"\"\n"
                           "    results = {}\n"
                           "    logs = []\n\n");
    // The client is created once at the start of main and shared by every multithread block, each
    // of which checks dask_client for None.
    if (has_multithread)
        text += QStringLiteral("    dask_client = _connect_dask(_dask_scheduler_address())\n\n");
    // The same plan as the editor's run: what runs once, what runs inside which container,
    // and in which order.
    QList<RunContainer*> containers;
    // Every vertex that is not a function node is treated as a container and passed to plan_run
    // with the graph's nodes.
    for (RunVertex* vertex : all_nodes)
        if (vertex->kind != VertexKind::Function)
            containers << static_cast<RunContainer*>(vertex);
    const RunPlan plan = plan_run(_graph.nodes, containers);
    for (const PlanStep& step : plan.steps) {
        // A step either names a single node or indexes into plan.containers.
        if (step.node) {
            text += _simple_block(step.node, FOUR, false);
            continue;
        }
        const ContainerPlan& container = plan.containers[step.container];
        if (auto* loop = node_cast<RunLoop>(container.container))
            text += _loop_block(loop, container);
        else if (auto* item = node_cast<RunMultithread>(container.container))
            text += _multithread_block(item, container);
        if (container.result_nodes.isEmpty())
            continue;
        // A container that made no iteration (nothing to iterate over, or it failed before
        // the first) runs no node that reads its collected results, as in the editor's run.
        const int j = node_id_to_idx.value(container.container);
        // The collected list variable depends on the container kind; an empty Python list is
        // falsy, so a container with no iterations skips its readers.
        const QString collected = container.container->kind == VertexKind::Loop
                                      ? QStringLiteral("loop_result_%1").arg(j)
                                      : QStringLiteral("thread_result_%1").arg(j);
        text += FOUR + QStringLiteral("if %1:\n").arg(collected);
        for (const RunNode* node : container.result_nodes)
            text += _simple_block(node, EIGHT, false);
        text +=
            FOUR + QStringLiteral("else:\n") + EIGHT +
            QStringLiteral("logs.append('节点 %1 没有迭代：读取汇总结果的节点未运行')\n\n").arg(j);
    }
    // The client is closed after the last step, before the logs are printed.
    if (has_multithread)
        text += QStringLiteral("    if dask_client is not None:\n"
                               "        dask_client.close()\n");
    text += QStringLiteral("\n"
                           "    # 输出执行结果\n"
                           "    print('=' * 50)\n"
                           "    print('执行完成')\n"
                           "    print('=' * 50)\n"
                           "    for log in logs:\n"
                           "        print(log)\n"
                           "\n"
                           "if __name__ == '__main__':\n"
                           "    main()");
    return text;
}

QString PythonExporter::build_script() {
    // _collect_functions must come first, because _imports, _functions and _main all read
    // node_functions or all_imports. The four parts are joined by one blank line each.
    _collect_functions();
    return QStringList{_header(), _imports(), _functions(), _main()}.join(QStringLiteral("\n\n"));
}

ExportOutcome PythonExporter::export_file(const QString& path) {
    // An empty graph is refused before any script is built or file touched.
    if (all_nodes.isEmpty())
        return {false, QStringLiteral("没有可执行的节点")};
    // EngineError from a missing function name or a failed write, like any other std::exception,
    // becomes (false, message) with its failure text and trace. The success count includes loops
    // and multithread nodes.
    try {
        const QString script = build_script();
        QString error;
        if (!write_file_atomically(path, script.toUtf8(), &error))
            throw EngineError(error);
        return {true, QStringLiteral("已导出 %1 个节点").arg(all_nodes.size())};
    } catch (const std::exception& e) {
        return {false, QStringLiteral("导出失败：") + failure_text(e) + QLatin1Char('\n') +
                           failure_trace(e)};
    }
}

ExportOutcome export_graph_to_python(const GraphSnapshot& graph, const QString& path) {
    // The exporter lives only for this call, so its record lists never outlast one export.
    PythonExporter exporter(graph);
    return exporter.export_file(path);
}

} // namespace orvane
