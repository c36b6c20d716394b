/*
 * Turns a list of run nodes into one generated Python script, runs it in a child interpreter and
 * reads back what the script printed. Nodes are put in dependency order, and each node's index K
 * in that order names its function binding, its result variable and its 'node_K' entry in the
 * results, times, values and previews maps. Each node runs inside try/except, and a node is
 * skipped when an input it reads has failed, or after any failure under StopRun. The script prints
 * one JSON block between markers that carry a per-run token. One shared executor is created lazily
 * under a mutex and can be reset.
 */
#include "core/engine/batch_executor.h"

#include "core/engine/argument_resolver.h"
#include "core/engine/child_lifetime.h"
#include "core/engine/child_process.h"
#include "core/engine/engine_error.h"
#include "core/engine/node_namespaces.h"
#include "core/engine/python_json.h"
#include "core/engine/python_locator.h"
#include "core/engine/result_block.h"
#include "core/engine/result_markers.h"
#include "core/engine/result_portability.h"
#include "core/engine/run_graph.h"
#include "core/engine/run_order.h"
#include "core/nodes/builtin_nodes.h"
#include "core/nodes/node_source_scanners.h"
#include "core/nodes/python_literal.h"
#include "core/nodes/python_printable.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>

namespace orvane {

namespace {

// Both marker pairs carry the run's token, which also replaces {TOKEN} in SCRIPT_TAIL, so the C++
// side looks for exactly the markers this run's script prints.
ResultMarkers result_markers(const QString& token) {
    return ResultMarkers::of(QStringLiteral("BATCH_RESULT"), token);
}

ResultMarkers error_markers(const QString& token) {
    return ResultMarkers::of(QStringLiteral("BATCH_ERROR"), token);
}

// Puts the first candidate folder that has a utils subfolder at the front of sys.path, checking
// TAVRIN_PROJECT_DIR and the interpreter's folder and its parents first. Only if none has one does
// it fall back to the script's folder and its parents.
const char* const SCRIPT_HEAD = R"PY(# -*- coding: utf-8 -*-
# 批量执行脚本 - 由 Tavrin 自动生成

import sys
import json
import traceback
import os

# 添加项目根目录到路径
python_exe_dir = os.path.dirname(os.path.abspath(sys.executable))
possible_paths = [
    os.environ.get('TAVRIN_PROJECT_DIR', ''),
    python_exe_dir,
    os.path.dirname(python_exe_dir),
    os.path.dirname(os.path.dirname(python_exe_dir)),
]
for path in possible_paths:
    if path and os.path.isdir(path) and os.path.isdir(os.path.join(path, 'utils')):
        sys.path.insert(0, path)
        break
else:
    # 如果上述路径都找不到，尝试使用 __file__ 所在目录的父目录
    script_dir = os.path.dirname(os.path.abspath(__file__))
    # 尝试 script_dir 的各级父目录
    for parent in [script_dir] + [os.path.dirname(script_dir)] + [os.path.dirname(os.path.dirname(script_dir))]:
        if os.path.isdir(os.path.join(parent, 'utils')):
            sys.path.insert(0, parent)
            break

)PY";

// Which node stops a node from running: the failed (or skipped) node among those whose results
// it reads, named by the failure at the root of the chain; with stop_all, after any failure, the
// first failure of the run. (name, 'upstream' | 'stopped'), or None when the node runs.
const char* const SCRIPT_SKIP_HELPER = R"PY(
def _orvane_skipped_by(failed_nodes, upstream, stop_all):
    for key in upstream:
        if key in failed_nodes:
            return failed_nodes[key], 'upstream'
    if stop_all and failed_nodes:
        return next(iter(failed_nodes.values())), 'stopped'
    return None

)PY";

// Every generated node block is indented to sit inside this main(). results holds what is
// reported, values holds the raw returns that later nodes read, and failed_nodes holds the names
// that cause skips.
const char* const SCRIPT_MAIN_HEAD = R"PY(# ==================== 执行主函数 ====================

def main():
    """主执行函数"""
    results = {}
    values = {}
    times = {}
    failed_nodes = {}
    logs = []
)PY";

// An exception raised outside the per-node try blocks is printed as an error block on stderr and
// exits with status 1, which execute_graph passes to read_error.
const char* const SCRIPT_TAIL = R"PY(    # 输出执行结果
    output = {
        'success': True,
        'results': results,
        'times': times,
        'logs': logs
    }
    print('__BATCH_RESULT_START_{TOKEN}__')
    print(json.dumps(output, ensure_ascii=False, default=_orvane_shown))
    print('__BATCH_RESULT_END_{TOKEN}__')

if __name__ == '__main__':
    try:
        main()
    except Exception as e:
        error_output = {
            'success': False,
            'error': str(e),
            'traceback': traceback.format_exc()
        }
        print('__BATCH_ERROR_START_{TOKEN}__', file=sys.stderr)
        print(json.dumps(error_output, ensure_ascii=False), file=sys.stderr)
        print('__BATCH_ERROR_END_{TOKEN}__', file=sys.stderr)
        sys.exit(1)

)PY";

QString escape_code_point(char32_t cp) {
    switch (cp) {
    case U'\t':
        return QStringLiteral("\\t");
    case U'\n':
        return QStringLiteral("\\n");
    case U'\r':
        return QStringLiteral("\\r");
    default:
        break;
    }
    if (cp < 0x100)
        return QStringLiteral("\\x%1").arg(uint(cp), 2, 16, QLatin1Char('0'));
    if (cp < 0x10000)
        return QStringLiteral("\\u%1").arg(uint(cp), 4, 16, QLatin1Char('0'));
    return QStringLiteral("\\U%1").arg(uint(cp), 8, 16, QLatin1Char('0'));
}

// Only the first wire counts. An earlier node's result becomes a lookup in values, so node 3 fed
// by node 1 gets values.get('node_1'). An iteration value is read from the node's stored value for
// the port, and every kind not handled below gives None.
QString argument_value(const RunNode* node, const RunPort* port,
                       const QHash<const RunVertex*, int>& position) {
    ArgumentRules rules;
    // A loop run node by node hands its iteration value over through the node's own stored
    // value.
    rules.any_loop_iteration = true;
    rules.first_wire_only = true;
    rules.has_result = [&position](const RunNode* source) { return position.contains(source); };
    const Argument argument = resolve_argument(*node, *port, rules);
    switch (argument.kind) {
    case Argument::Kind::Result:
        return QStringLiteral("values.get('node_%1')").arg(position.value(argument.source));
    case Argument::Kind::IterationValue: {
        const auto own = node->param_values.find(port->port_name.toStdString());
        return own != node->param_values.end() ? to_python_literal(*own) : QStringLiteral("None");
    }
    case Argument::Kind::Stored:
    case Argument::Kind::Literal:
        return to_python_literal(argument.value);
    default:
        return QStringLiteral("None");
    }
}

// The entries of the nodes whose results `node` reads, as a Python tuple of "node_{K}" texts.
QString upstream_keys(const RunNode* node, const QHash<const RunVertex*, int>& position) {
    // Uses the same rules as argument_value, so a node is skipped on exactly the failed sources
    // whose values it would have read.
    ArgumentRules rules;
    rules.any_loop_iteration = true;
    rules.first_wire_only = true;
    rules.has_result = [&position](const RunNode* source) { return position.contains(source); };
    QStringList keys;
    for (const RunPort* port : node->input_ports) {
        const Argument argument = resolve_argument(*node, *port, rules);
        if (argument.kind != Argument::Kind::Result)
            continue;
        const QString key = QStringLiteral("'node_%1'").arg(position.value(argument.source));
        // A node that reads the same source on two ports lists it once.
        if (!keys.contains(key))
            keys << key;
    }
    // A single key needs a trailing comma to form a Python tuple, as in ('node_1',); no keys give
    // ().
    if (keys.size() == 1)
        return QLatin1Char('(') + keys.first() + QStringLiteral(",)");
    return QLatin1Char('(') + keys.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Each entry is shown as Python displays it. A logs value that is not an array gives empty text.
QString joined_log(const Json& logs) {
    QStringList lines;
    if (logs.is_array())
        for (const Json& line : logs)
            lines << to_python_display(line);
    return lines.join(QLatin1Char('\n'));
}

} // namespace

// Takes Python's literal form and strips its quotes, so the body can be placed between single
// quotes in the script. "it's" gives it\'s whichever quote Python chose.
QString python_single_quoted_body(const QString& text) {
    const QString literal = to_python_literal(Json(text.toStdString()));
    QString body = literal.mid(1, literal.size() - 2);
    // Python chose double quotes: the text holds single quotes, which are raw in the body (no
    // escape sequence ends in a quote since backslashes are doubled).
    if (literal.startsWith(QLatin1Char('"')))
        body.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return body;
}

// Every code point other than a space that is not printable is escaped, so a name holding a
// newline stays on its one comment line.
QString python_comment_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const char32_t cp : text.toUcs4()) {
        if (cp == U' ' || is_python_printable(cp))
            out += QString::fromUcs4(&cp, 1);
        else
            out += escape_code_point(cp);
    }
    return out;
}

// Throws InterpreterNotFoundError when the chosen path does not exist. Otherwise its absolute form
// is kept for every later run of this executor.
BatchGraphExecutor::BatchGraphExecutor(const QString& python_path) {
    // Every kind of run takes its interpreter from one list and refuses when none is found,
    // never a python3 that happens to be on the PATH.
    const QString path = python_path.isEmpty() ? _find_embedded_python() : python_path;
    if (!QFileInfo::exists(path))
        throw InterpreterNotFoundError(QStringLiteral("Python 解释器不存在: ") + path);
    python_exe = QFileInfo(path).absoluteFilePath();
}

// Nodes are widened to vertices only for dependency_order, and the result is cast back to RunNode,
// which holds because only these nodes went in.
QList<RunNode*> BatchGraphExecutor::run_order(const QList<RunNode*>& nodes) {
    QList<RunVertex*> canvas_nodes;
    canvas_nodes.reserve(nodes.size());
    for (RunNode* node : nodes)
        canvas_nodes << node;
    QList<RunNode*> ordered;
    ordered.reserve(nodes.size());
    for (RunVertex* node : dependency_order(canvas_nodes))
        ordered << static_cast<RunNode*>(node);
    return ordered;
}

// Looks in this order: a custom node's own code, then the built-in table by name, then the
// function's source. A custom node with empty code is an error at once instead of falling through.
QString BatchGraphExecutor::node_source(const RunNode* node) {
    if (node->is_custom_node) {
        if (node->source_code.isEmpty())
            throw EngineError(QStringLiteral("自定义节点 %1 没有源代码").arg(shown_name(node->name)));
        return node->source_code;
    }
    const auto& builtin = BUILTIN_NODE_SOURCE();
    const auto it = builtin.constFind(node->name);
    if (it != builtin.constEnd())
        return it.value();
    if (node->func && !node->func->source.isEmpty())
        return node->func->source;
    // A placeholder: the file named a type the catalogue does not have.
    if (!node->func)
        throw EngineError(QStringLiteral("缺少节点类型 '%1'：节点库中没有这个节点，无法运行")
                              .arg(shown_name(node->name)));
    throw EngineError(QStringLiteral("节点 %1 没有可用的源代码").arg(shown_name(node->name)));
}

QString BatchGraphExecutor::build_script(const QList<RunNode*>& ordered, const QString& token,
                                         FailureRule rule, const PreviewRequest* previews) {
    // Each node's index in the run order. It names the bindings and result entries, and decides
    // which sources count as having results.
    QHash<const RunVertex*, int> position;
    position.reserve(ordered.size());
    QStringList sources, functions;
    QSet<QString> modules;
    // First pass: every node must yield a function name and its imports, so a node without one
    // throws before any script text is built.
    for (int i = 0; i < ordered.size(); ++i) {
        RunNode* node = ordered[i];
        position.insert(node, i);
        QString source = node_source(node);
        const std::optional<QString> found = extract_func_name(source);
        if (!found)
            throw EngineError(NO_FUNCTION_FOUND);
        const QString func = *found;
        for (const QString& module : extract_imports(source))
            modules.insert(module);
        // The index suffix keeps bindings distinct when two nodes define the same function, e.g.
        // add_0 and add_2.
        const QString binding = QStringLiteral("%1_%2").arg(func).arg(i);
        sources << node_namespace_block(
            binding, QStringLiteral("<节点 %1: %2>").arg(i).arg(node->name), source, func);
        functions << binding;
    }
    // Imports are merged across nodes and sorted, so their order in the script does not follow
    // QSet's iteration order.
    QStringList sorted_modules(modules.begin(), modules.end());
    std::sort(sorted_modules.begin(), sorted_modules.end());

    QString script = QString::fromUtf8(SCRIPT_HEAD);
    script.reserve(script.size() + ordered.size() * 900);
    for (const QString& module : sorted_modules)
        script += QStringLiteral("import ") + module + QLatin1Char('\n');
    if (!sorted_modules.isEmpty())
        script += QLatin1Char('\n');
    script += QStringLiteral("# ==================== 节点函数定义 ====================\n\n");
    script += node_namespace_helper_lines().join(QLatin1Char('\n')) + QLatin1Char('\n');
    for (int i = 0; i < ordered.size(); ++i) {
        script +=
            QStringLiteral("# 节点 %1: %2\n").arg(i).arg(python_comment_text(ordered[i]->name));
        script += sources[i];
        if (!sources[i].endsWith(QLatin1Char('\n')))
            script += QLatin1Char('\n');
        script += QLatin1Char('\n');
    }
    script += QString::fromUtf8(SCRIPT_SKIP_HELPER);
    script += portable_result_code();
    // The preview folder is embedded as a single-quoted Python string and the limits as a literal
    // from preview_limits_literal.
    if (previews) {
        script += preview_code();
        script += QStringLiteral("\n_orvane_preview_folder = '%1'\n_orvane_preview_limits = %2\n\n")
                      .arg(python_single_quoted_body(previews->folder),
                           preview_limits_literal(previews->limits));
    }
    script += QString::fromUtf8(SCRIPT_MAIN_HEAD);
    if (previews)
        script += QStringLiteral("    previews = {}\n");
    // True only under StopRun, which makes _orvane_skipped_by skip every node after the first
    // failure.
    script +=
        QStringLiteral("    stop_on_error = %1\n\n")
            .arg(rule == FailureRule::StopRun ? QStringLiteral("True") : QStringLiteral("False"));
    for (int i = 0; i < ordered.size(); ++i) {
        const RunNode* node = ordered[i];
        QStringList arguments;
        // Ports whose default is an expression are left out so Python evaluates it; every other
        // port is passed by keyword.
        for (const RunPort* port : node->input_ports)
            if (!leaves_default_to_python(*node, *port))
                arguments << port->port_name + QLatin1Char('=') +
                                 argument_value(node, port, position);
        const QString index = QString::number(i);
        const QString key = QStringLiteral("'node_") + index + QLatin1Char('\'');
        // quoted goes inside plain single-quoted strings, and in_fstring inside f-strings, where
        // braces must be doubled so that a name like a{b} prints as written.
        const QString quoted = python_single_quoted_body(node->name);
        // The log lines show the name as every printed name is shown.
        QString in_fstring = python_single_quoted_body(shown_name(node->name));
        in_fstring.replace(QLatin1Char('{'), QStringLiteral("{{"))
            .replace(QLatin1Char('}'), QStringLiteral("}}"));
        QStringList lines;
        // With CallAll the upstream tuple is empty and stop_on_error is False, so no node is
        // skipped. Under the other rules, a node is skipped when an entry it reads has failed.
        lines << QStringLiteral("    # 执行节点 ") + index + QStringLiteral(": ") +
                     python_comment_text(node->name)
              << QStringLiteral("    skipped_by = _orvane_skipped_by(failed_nodes, %1, "
                                "stop_on_error)")
                     .arg(rule == FailureRule::CallAll ? QStringLiteral("()")
                                                       : upstream_keys(node, position))
              << QStringLiteral("    if skipped_by is None:")
              << QStringLiteral("        started = _orvane_clock()")
              << QStringLiteral("        try:")
              << QStringLiteral("            result_") + index + QStringLiteral(" = ") +
                     functions[i] + QLatin1Char('(') + arguments.join(QStringLiteral(", ")) +
                     QLatin1Char(')')
              << QStringLiteral("            times[%1] = _orvane_clock() - started").arg(key)
              << QStringLiteral("            shown = _orvane_portable(result_%1)").arg(index)
              << QStringLiteral("            values[%1] = result_%2").arg(key, index)
              << QStringLiteral("            results[%1] = {").arg(key)
              << QStringLiteral("                'success': True,")
              << QStringLiteral("                'result': shown,")
              << QStringLiteral("                'node_name': '") + quoted + QLatin1Char('\'')
              << QStringLiteral("            }")
              << QStringLiteral("            logs.append(f'节点 ") + in_fstring +
                     QStringLiteral(" 执行完成: {_orvane_shown(result_") + index +
                     QStringLiteral(")}')");
        // Previews are written only after the call and the result conversion have both succeeded.
        if (previews)
            lines << QStringLiteral("            previews[%1] = _orvane_previews(result_%2, "
                                    "_orvane_preview_folder, 'node_%2', _orvane_preview_limits)")
                         .arg(key, index);
        // setdefault keeps a time already taken when the failure came after the call, in the
        // conversion or in the previews. A skipped node is entered in failed_nodes with the root
        // failure's name, so nodes below it are skipped in turn and name that same node.
        lines << QStringLiteral("        except Exception as e:")
              << QStringLiteral("            times.setdefault(%1, _orvane_clock() - started)")
                     .arg(key)
              << QStringLiteral("            error_msg = f'节点 ") + in_fstring +
                     QStringLiteral(" 执行出错: {str(e)}'")
              << QStringLiteral("            results[%1] = {'success': False, 'error': error_msg}")
                     .arg(key)
              << QStringLiteral("            failed_nodes[%1] = '").arg(key) + quoted +
                     QLatin1Char('\'')
              << QStringLiteral("            logs.append(error_msg)") << QStringLiteral("    else:")
              << QStringLiteral("        failed_nodes[%1] = skipped_by[0]").arg(key)
              << QStringLiteral("        results[%1] = {'success': False, 'skipped': True, "
                                "'failed_node': skipped_by[0], 'reason': skipped_by[1]}")
                     .arg(key)
              << QStringLiteral("        logs.append(f'节点 ") + in_fstring +
                     QStringLiteral(" 已跳过: 节点 {skipped_by[0]} 执行出错')");
        script += lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n");
    }
    // The previews key is added by editing the tail's text, so this replace depends on SCRIPT_TAIL
    // keeping the exact line "        'logs': logs".
    QString tail = QString::fromUtf8(SCRIPT_TAIL).replace(QStringLiteral("{TOKEN}"), token);
    if (previews)
        tail.replace(QStringLiteral("        'logs': logs\n"),
                     QStringLiteral("        'logs': logs,\n        'previews': previews\n"));
    script += tail;
    return script;
}

// Missing markers, unparsable JSON or a block that is not an object give an unsuccessful outcome
// carrying only a log. Once the block is an object, each map field that is not an object becomes
// an empty map.
BatchOutcome BatchGraphExecutor::read_result_block(const QString& std_out, const QString& token) {
    BatchOutcome outcome;
    const ResultBlock read = orvane::read_result_block(std_out, result_markers(token));
    if (!read.found) {
        outcome.log = QStringLiteral("无法解析执行结果: 未找到结果标记");
        return outcome;
    }
    if (!read.value || !read.value->is_object()) {
        outcome.log = QStringLiteral("无法解析执行结果 JSON: ") +
                      (read.value ? QStringLiteral("结果不是对象") : read.parse_error);
        return outcome;
    }
    const Json& block = *read.value;
    outcome.success = read.succeeded();
    const Json results = block.value("results", Json::object());
    outcome.results = results.is_object() ? results : Json::object();
    outcome.log = joined_log(block.value("logs", Json::array()));
    const Json times = block.value("times", Json::object());
    outcome.times = times.is_object() ? times : Json::object();
    const Json previews = block.value("previews", Json::object());
    outcome.preview_entries = previews.is_object() ? previews : Json::object();
    return outcome;
}

// Prefers the error block's traceback, then its error text. Without a block it falls back to
// trimmed stderr, then trimmed stdout, then a fixed message.
QString BatchGraphExecutor::read_error(const QString& std_out, const QString& std_err,
                                       const QString& token) {
    // Joined so the markers are found in either stream; the script prints them to stderr.
    const QString joined = std_out + QLatin1Char('\n') + std_err;
    if (const std::optional<QString> text = error_markers(token).block_in(joined)) {
        const std::optional<Json> block = parse_python_json(*text);
        if (block && block->is_object()) {
            const Json trace = block->value("traceback", Json());
            if (!trace.is_null() && !to_python_display(trace).isEmpty())
                return to_python_display(trace);
            const Json error = block->value("error", Json());
            return error.is_null() ? QStringLiteral("未知错误") : to_python_display(error);
        }
    }
    if (!std_err.trimmed().isEmpty())
        return std_err.trimmed();
    if (!std_out.trimmed().isEmpty())
        return std_out.trimmed();
    return QStringLiteral("执行失败（无错误信息）");
}

// The child's result is checked in a fixed order. A stop throws RunStopped. A timeout, a failure
// to start, a crash and a non-zero exit each end with only a log, and only a clean exit is parsed
// for results.
BatchOutcome BatchGraphExecutor::execute_graph(const QList<RunNode*>& nodes, int timeout_seconds,
                                               FailureRule rule,
                                               const PreviewLimits* previews) const {
    BatchOutcome outcome;
    // An empty list succeeds without starting an interpreter, and this also keeps nodes.first()
    // below valid.
    if (nodes.isEmpty()) {
        outcome.success = true;
        outcome.log = QStringLiteral("没有节点可执行");
        return outcome;
    }
    const QString token = new_marker_token();
    // The previews travel as files in a folder of this run, gone when the run is.
    std::optional<QTemporaryDir> preview_dir;
    std::optional<PreviewRequest> request;
    if (previews) {
        // If the folder cannot be created, request stays empty, so the script is built without
        // previews and none are read back.
        preview_dir.emplace(QDir(run_folder()).filePath(QStringLiteral("orvane_previews_XXXXXX")));
        if (preview_dir->isValid())
            request = PreviewRequest{preview_dir->path(), *previews};
    }
    const QString script_text =
        build_script(run_order(nodes), token, rule, request ? &*request : nullptr);

    // The timeout is passed in milliseconds, so 30 seconds becomes 30000.
    const ChildResult run =
        run_python_script(python_exe, script_text, QStringLiteral("orvane_batch"), QString(),
                          timeout_seconds * 1000, nodes.first()->graph->stop());
    if (run.stopped)
        throw RunStopped{};
    if (run.timed_out) {
        outcome.log = QStringLiteral("执行超时（%1秒）").arg(timeout_seconds);
        return outcome;
    }
    if (!run.started) {
        outcome.log = QStringLiteral("执行失败: ") + run.error;
        return outcome;
    }
    if (run.crashed) {
        outcome.log = crash_report(run);
        return outcome;
    }
    if (run.exit_code != 0) {
        outcome.log = read_error(run.std_out, run.std_err, token);
        return outcome;
    }
    outcome = read_result_block(run.std_out, token);
    // Preview files are read back here, while preview_dir still exists; the folder is removed when
    // preview_dir goes out of scope.
    if (request)
        for (auto it = outcome.preview_entries.begin(); it != outcome.preview_entries.end(); ++it)
            outcome.previews.insert(QString::fromStdString(it.key()),
                                    read_previews(it.value(), request->folder, request->limits));
    return outcome;
}

namespace {
// Guards only the shared pointer. A reset does not end runs that still hold the executor, since
// each caller keeps its own shared pointer.
QMutex g_batch_mutex;
BatchExecutorPtr g_batch_executor;
} // namespace

BatchExecutorPtr get_batch_executor() {
    QMutexLocker lock(&g_batch_mutex);
    // Built with the default interpreter lookup. If that throws, nothing is stored and the next
    // call tries again.
    if (!g_batch_executor)
        g_batch_executor = std::make_shared<const BatchGraphExecutor>();
    return g_batch_executor;
}

// The next get_batch_executor builds a new executor and looks the interpreter up again.
void reset_batch_executor() {
    QMutexLocker lock(&g_batch_mutex);
    g_batch_executor.reset();
}

} // namespace orvane
