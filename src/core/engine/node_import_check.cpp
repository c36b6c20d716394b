#include "core/engine/node_import_check.h"

#include "core/engine/child_process.h"
#include "core/engine/python_locator.h"
#include "core/nodes/python_literal.h"
#include "python/python_source_tools.h"
#include "values/json_reader.h"

#include <QSet>

namespace orvane {

namespace {

// find_spec of a top-level name reads the import path only; the module is not imported. A
// failing look-up (a broken .pth, a finder that raises) counts as not found.
constexpr char LOOKUP_SCRIPT[] = R"PY(import importlib.util
import json
import sys

missing = []
for name in %1:
    try:
        found = importlib.util.find_spec(name) is not None
    except BaseException:
        found = False
    if not found:
        missing.append(name)
sys.stdout.write('\n' + json.dumps(missing) + '\n')
)PY";

// The interpreter runs use (the configured one, TAVRIN_EMBEDDED, python_embedded), so that what
// is found here is what a run finds. With none of them, python3 on the PATH still answers for
// the modules; a run would refuse and ask for the node interpreter first.
QString node_interpreter() {
    return _find_python();
}

} // namespace

QStringList node_imported_modules(const QString& source) {
    return python::imported_modules(source);
}

NodeImportReport check_node_imports(const QList<NodeImports>& nodes, const QString& python_exe,
                                    int timeout_ms) {
    NodeImportReport report;
    report.interpreter = python_exe.isEmpty() ? node_interpreter() : python_exe;
    QStringList modules;
    QSet<QString> seen;
    for (const NodeImports& node : nodes)
        for (const QString& module : node.modules)
            if (!seen.contains(module)) {
                seen.insert(module);
                modules << module;
            }
    if (modules.isEmpty()) {
        report.checked = true;
        return report;
    }

    Json names = Json::array();
    for (const QString& module : modules)
        names.push_back(module.toStdString());
    const QString script = QString::fromLatin1(LOOKUP_SCRIPT).arg(to_python_literal(names));
    const ChildResult result = run_python_script(
        report.interpreter, script, QStringLiteral("orvane_imports_"), QString(), timeout_ms);
    if (result.timed_out) {
        report.error = QStringLiteral("查找超时（%1 秒）").arg(timeout_ms / 1000.0);
        return report;
    }
    if (!result.started) {
        report.error = result.error.isEmpty() ? QStringLiteral("无法启动") : result.error;
        return report;
    }
    if (result.crashed) {
        report.error = crash_report(result);
        return report;
    }
    const QString last_line = result.std_out.trimmed().section(QLatin1Char('\n'), -1);
    const std::optional<Json> answer = read_json(last_line.toStdString());
    if (result.exit_code != 0 || !answer || !answer->is_array()) {
        const QString details = result.std_err.trimmed();
        report.error =
            details.isEmpty() ? QStringLiteral("退出状态 %1").arg(result.exit_code) : details;
        return report;
    }
    QSet<QString> missing;
    for (const Json& name : *answer)
        if (name.is_string())
            missing.insert(QString::fromStdString(name.get<std::string>()));
    report.checked = true;
    for (const NodeImports& node : nodes) {
        QStringList absent;
        for (const QString& module : node.modules)
            if (missing.contains(module) && !absent.contains(module))
                absent << module;
        if (!absent.isEmpty())
            report.missing.append({node.name, absent});
    }
    return report;
}

QStringList import_warning_lines(const NodeImportReport& report) {
    QStringList lines;
    if (!report.checked) {
        lines << QStringLiteral("无法在节点解释器 %1 中检查自定义节点导入的模块: %2")
                     .arg(report.interpreter, report.error);
        return lines;
    }
    for (const NodeImports& node : report.missing)
        lines << QStringLiteral("警告: 节点 '%1' 导入的模块 %2 在节点解释器 %3 中找不到；"
                                "运行前请用「📦 依赖管理」安装")
                     .arg(node.name, node.modules.join(QStringLiteral(", ")), report.interpreter);
    return lines;
}

} // namespace orvane
