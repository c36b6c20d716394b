/*
 * Builds the Python source text of the loop and element scripts from ScriptCall records. Each
 * script puts a project folder on the module search path, imports the deduplicated, sorted
 * modules, defines every call's function in a namespace of its own under the name binding_of
 * gives, then calls them in order. Each result is stored under node_{K}, each failure is caught
 * into an error list, and each call is timed. The outcome is printed as one JSON object between
 * the markers made from the run's token, so the reader of the child's output can find that block
 * among anything else the nodes print. The loop script wraps the calls in a for loop over every
 * iteration value; the element script runs them once for a single value.
 */
#include "core/engine/iteration_scripts.h"

#include "core/engine/batch_executor.h"
#include "core/engine/node_namespaces.h"
#include "core/engine/result_portability.h"
#include "core/nodes/container_values.h"
#include "core/nodes/python_literal.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

#include <QHash>
#include <QSet>

namespace orvane {

namespace {

// Puts the first folder holding a "utils" package at the front of the module search path.
const QStringList SHORT_SEARCH_BLOCK = {
    QStringLiteral("# 添加项目根目录到路径"),
    QStringLiteral("python_exe_dir = os.path.dirname(os.path.abspath(sys.executable))"),
    QStringLiteral("possible_paths = ["),
    QStringLiteral("    os.environ.get('TAVRIN_PROJECT_DIR', ''),"),
    QStringLiteral("    python_exe_dir,"),
    QStringLiteral("    os.path.dirname(python_exe_dir),"),
    QStringLiteral("]"),
    QStringLiteral("for path in possible_paths:"),
    QStringLiteral(
        "    if path and os.path.isdir(path) and os.path.isdir(os.path.join(path, 'utils')):"),
    QStringLiteral("        sys.path.insert(0, path)"),
    QStringLiteral("        break"),
    QString(),
};

// The Python literal of the JSON text of a value, as json.loads reads it back in the script.
QString json_literal(const ParamValue& value) {
    // json_text gives the value's JSON text, which is wrapped as a string and printed as a Python
    // string literal. For the list [1, true] the script receives a quoted '[1, true]', and
    // json.loads turns it back into the list, with true, false and null read as JSON spells them.
    return to_python_literal(ParamValue(json_text(value).toStdString()));
}

// The name a call's function is bound to in the script: its own name and its position.
QString binding_of(const ScriptCall& call) {
    // A function named process at position 3 is bound as process_3. Two calls of the same function
    // therefore get different bindings as long as their positions differ.
    return QStringLiteral("%1_%2").arg(call.func_name).arg(call.position);
}

// The call's function, made from its source in a namespace of its own.
QString definition(const ScriptCall& call) {
    // The label passed in carries the call's run position and node name. call.source is the code
    // placed in the block, and func_name is the function taken from it under the binding.
    return node_namespace_block(binding_of(call),
                                QStringLiteral("<节点 %1: %2>").arg(call.position).arg(call.name),
                                call.source, call.func_name);
}

QString call_arguments(const ScriptCall& call) {
    // Each arg is already a "port=value text" item, so joining them gives keyword arguments, for
    // example "a=1, b=2".
    return call.args.join(QStringLiteral(", "));
}

QStringList sorted_modules(const QStringList& modules) {
    QStringList sorted = modules;
    // Several nodes importing the same module give a single import line.
    sorted.removeDuplicates();
    // Character-code order, whatever the locale says.
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.toUcs4() < b.toUcs4(); });
    return sorted;
}

} // namespace

// The name sits inside a single-quoted f-string, so braces must be doubled to print literally. The
// name x{y} becomes x{{y}}, which Python prints as x{y} instead of evaluating y as an expression.
QString _fstring_name(const QString& name) {
    // Printed by the script: shown as every printed name is.
    QString body = python_single_quoted_body(shown_name(name));
    body.replace(QLatin1Char('{'), QStringLiteral("{{"));
    body.replace(QLatin1Char('}'), QStringLiteral("}}"));
    return body;
}

ResultMarkers loop_markers(const QString& token) {
    // The loop and element scripts use different prefixes, so a loop block can never be read as an
    // element block carrying the same token.
    return ResultMarkers::of(QStringLiteral("LOOP_RESULT"), token);
}

ResultMarkers thread_markers(const QString& token) {
    return ResultMarkers::of(QStringLiteral("THREAD_RESULT"), token);
}

QString build_loop_script(const QList<ScriptCall>& calls, const QStringList& modules,
                          const ParamValue& iterator_values, const QString& result_key,
                          const QString& token, const PreviewRequest* previews) {
    QStringList lines = {
        QStringLiteral("# -*- coding: utf-8 -*-"),
        QStringLiteral("# 循环批量执行脚本 - 由 Tavrin 自动生成"),
        QString(),
        QStringLiteral("import sys"),
        QStringLiteral("import json"),
        QStringLiteral("import os"),
        QString(),
    };
    // The search-path block comes before the module imports, so those imports can find modules
    // under the folder it adds.
    lines << SHORT_SEARCH_BLOCK;
    const QStringList imports = sorted_modules(modules);
    for (const QString& module : imports)
        lines << QStringLiteral("import ") + module;
    // The blank separator is written only when there was at least one import.
    if (!imports.isEmpty())
        lines << QString();

    // This code is placed before every line that calls _orvane_portable.
    lines << portable_result_code();
    // The preview setup lines are written only when previews are requested. The folder path is
    // escaped so it fits between single quotes.
    if (previews)
        lines << preview_code()
              << QStringLiteral("_orvane_preview_folder = '%1'")
                     .arg(python_single_quoted_body(previews->folder))
              << QStringLiteral("_orvane_preview_limits = ") +
                     preview_limits_literal(previews->limits)
              << QStringLiteral("previews = {}") << QString();
    lines << QStringLiteral("# ==================== 节点函数定义 ====================");
    // The namespace helpers are written once, before any node's definition block.
    lines << node_namespace_helper_lines();
    for (const ScriptCall& call : calls) {
        lines << QStringLiteral("# 节点：") + python_comment_text(call.name);
        lines << definition(call);
        lines << QString();
    }

    lines << QStringLiteral("# ==================== 执行主函数 ====================");
    // The iteration values are decoded once, at the top of the script.
    lines << QStringLiteral("iterator_values = json.loads(%1)").arg(json_literal(iterator_values));
    // `results` outlives the loop: the last iteration's results are every node's own result.
    lines << QStringLiteral("all_results = []") << QStringLiteral("errors = []")
          << QStringLiteral("times = {}") << QStringLiteral("results = {}") << QString();
    lines << QStringLiteral("for iter_idx, iterator_value in enumerate(iterator_values):");
    // Both dictionaries are cleared at the start of every iteration, so the printed logs hold only
    // the last iteration's log lines.
    lines << QStringLiteral("    results = {}") << QStringLiteral("    logs = []");
    for (const ScriptCall& call : calls) {
        const QString k = QString::number(call.position);
        const QString name = _fstring_name(call.name);
        lines << QStringLiteral("    # 执行节点：") + python_comment_text(call.name);
        // The start time is taken before the try, so the accumulated time also covers a call that
        // raises.
        lines << QStringLiteral("    started = _orvane_clock()");
        lines << QStringLiteral("    try:");
        lines << QStringLiteral("        result_node_%1 = %2(%3)")
                     .arg(k, binding_of(call), call_arguments(call));
        lines << QStringLiteral("        results['node_%1'] = result_node_%1").arg(k);
        lines << QStringLiteral(
                     "        logs.append(f'节点 %1 执行完成：{_orvane_shown(result_node_%2)}')")
                     .arg(name, k);
        // Previews are made only for iterations below PREVIEWED_ITERATIONS. %2 is filled with a
        // literal %d, so Python's % operator puts in iter_idx at run time: position 3 in iteration
        // 7 gives the prefix 'node_3_7'.
        if (previews)
            lines << QStringLiteral("        if iter_idx < %1:").arg(PREVIEWED_ITERATIONS)
                  << QStringLiteral("            previews.setdefault('node_%1', []).extend("
                                    "_orvane_previews(result_node_%1, _orvane_preview_folder, "
                                    "'node_%1_%2' % iter_idx, _orvane_preview_limits))")
                         .arg(k, QStringLiteral("%d"));
        lines << QStringLiteral("    except Exception as e:");
        lines << QStringLiteral("        logs.append(f'节点 %1 执行出错：{e}')").arg(name);
        // A failed call stores None, so later lookups of node_{K} and the collected entry still
        // find a value.
        lines << QStringLiteral("        results['node_%1'] = None").arg(k);
        // Each failure records its iteration index, so the same node can appear once for every
        // iteration in which it failed.
        lines << QStringLiteral("        errors.append({'iteration': iter_idx, 'node': 'node_%1', "
                                "'error': str(e)})")
                     .arg(k);
        // Times add up across iterations, giving each node a total: three iterations of 0.1 s each
        // leave 0.3 s under its key.
        lines << QStringLiteral(
                     "    times['node_%1'] = times.get('node_%1', 0.0) + _orvane_clock() - "
                     "started")
                     .arg(k);
        lines << QString();
    }
    // Every iteration gives one entry, also when none of its nodes could be ordered.
    if (calls.isEmpty()) {
        // One None is appended per iteration, so the results list always has one entry for each
        // iteration value.
        lines << QStringLiteral("    all_results.append(None)");
    } else {
        lines << QStringLiteral("    # 收集本次迭代结果（使用节点：%1)").arg(result_key);
        // results.get yields None when result_key names no entry of this iteration. The value is
        // made portable before it is collected.
        lines << QStringLiteral("    all_results.append(_orvane_portable(results.get('%1')))")
                     .arg(result_key);
    }
    lines << QString();
    const ResultMarkers markers = loop_markers(token);
    // With no iteration values the loop body never runs, so last_results comes from the empty
    // results dict set up before the loop.
    lines << QStringLiteral("# 输出执行结果") << QStringLiteral("output = {")
          << QStringLiteral("    'success': True,") << QStringLiteral("    'results': all_results,")
          << QStringLiteral("    'errors': errors,") << QStringLiteral("    'times': times,")
          << QStringLiteral("    'last_results': {key: _orvane_portable(value) for key, value in "
                            "results.items()},")
          << (previews ? QStringLiteral("    'logs': logs, 'previews': previews")
                       : QStringLiteral("    'logs': logs"))
          << QStringLiteral("}") << QStringLiteral("print('%1')").arg(markers.start)
          << QStringLiteral("print(json.dumps(output, ensure_ascii=False, default=_orvane_shown))")
          << QStringLiteral("print('%1')").arg(markers.end);
    return lines.join(QLatin1Char('\n'));
}

// Unlike the loop script, this one has no previews and no log list. It runs the calls a single
// time for the single element it is given.
QString build_thread_script(const QList<ScriptCall>& calls, const QStringList& modules,
                            const ParamValue& item, const QString& result_key,
                            const QString& token) {
    QStringList lines = {
        QStringLiteral("# -*- coding: utf-8 -*-"),
        QStringLiteral("import sys, json, os"),
    };
    lines << SHORT_SEARCH_BLOCK;
    for (const QString& module : sorted_modules(modules))
        lines << QStringLiteral("import ") + module;
    lines << portable_result_code();
    lines << QString();
    lines << node_namespace_helper_lines();
    for (const ScriptCall& call : calls)
        lines << definition(call) << QString();

    // The one element is decoded as iterator_value, the same name the loop script's for loop
    // binds.
    lines << QStringLiteral("iterator_value = json.loads(%1)").arg(json_literal(item));
    lines << QStringLiteral("_results = {}") << QStringLiteral("_errors = []")
          << QStringLiteral("_times = {}") << QString();
    for (const ScriptCall& call : calls) {
        const QString k = QString::number(call.position);
        lines << QStringLiteral("_started = _orvane_clock()");
        lines << QStringLiteral("try:");
        lines << QStringLiteral("    _results['node_%1'] = %2(%3)")
                     .arg(k, binding_of(call), call_arguments(call));
        lines << QStringLiteral("except Exception as _e:");
        lines << QStringLiteral("    import traceback");
        // Failure details go to stderr, so stdout carries the marker block.
        lines << QStringLiteral(
                     "    print(f'[节点错误] node_%1 (%2): {_e}', file=__import__(\"sys\").stderr)")
                     .arg(k, call.func_name);
        lines << QStringLiteral("    traceback.print_exc(file=__import__(\"sys\").stderr)");
        lines << QStringLiteral("    _results['node_%1'] = None").arg(k);
        lines << QStringLiteral("    _errors.append({'node': 'node_%1', 'error': str(_e)})").arg(k);
        // Each call is timed once here; nothing is accumulated, because the calls run only once.
        lines << QStringLiteral("_times['node_%1'] = _orvane_clock() - _started").arg(k);
        lines << QString();
    }
    // The result key is quoted through to_python_literal, which escapes it as a Python string
    // literal.
    const QString key_literal = to_python_literal(ParamValue(result_key.toStdString()));
    // A key that no call produced gives None as the element's result.
    lines << QStringLiteral("_final = _orvane_portable(_results.get(%1))").arg(key_literal);
    const ResultMarkers markers = thread_markers(token);
    lines << QStringLiteral("print('%1')").arg(markers.start);
    lines << QStringLiteral(
        "print(json.dumps({'success': True, 'result': _final, 'errors': _errors, "
        "'times': _times}, ensure_ascii=False, default=_orvane_shown))");
    lines << QStringLiteral("print('%1')").arg(markers.end);
    return lines.join(QLatin1Char('\n'));
}

} // namespace orvane
