/*
 * Wraps one Python interpreter on disk and runs everything through child processes of it: custom
 * nodes, pip commands, and version and site-packages queries. execute_node uses build_node_script
 * to make a standalone script; the script imports the listed modules, calls the source's single
 * function with JSON-decoded keyword arguments, and prints a marked JSON block. read_node_result
 * and read_node_error take the outcome back out of the child's output. The pip helpers map a
 * child's states (stopped, timed out, not started, exit code) to a PipOutcome or to an empty
 * result. get_executor shares one lazily built const instance under a mutex, and site_packages
 * caches its answer under its own lock.
 */
#include "core/engine/embedded_executor.h"

#include "config/file_io.h"
#include "core/engine/child_process.h"
#include "core/engine/engine_error.h"
#include "core/engine/python_json.h"
#include "core/engine/python_locator.h"
#include "core/engine/result_portability.h"
#include "core/nodes/python_literal.h"
#include "utils/printing.h"
#include "values/json_writer.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRegularExpression>

namespace orvane {

namespace {

// The message of every pip command that ended because a stop was requested.
const QString CANCELLED = QStringLiteral("操作已取消");
// Time-outs in seconds, converted to milliseconds at each call; the install texts spell out 5 and
// 10 minutes, so they must change together with these values.
constexpr int INSTALL_TIMEOUT_S = 300;
constexpr int REQUIREMENTS_TIMEOUT_S = 600;
constexpr int UNINSTALL_TIMEOUT_S = 60;
constexpr int QUERY_TIMEOUT_S = 30;
constexpr int VERSION_TIMEOUT_S = 10;

// These must match the literal marker strings the script from build_node_script prints.
const QString RESULT_START = QStringLiteral("__RESULT_START__");
const QString RESULT_END = QStringLiteral("__RESULT_END__");
const QString ERROR_START = QStringLiteral("__ERROR_START__");
const QString ERROR_END = QStringLiteral("__ERROR_END__");

// QString::fromStdString reads the bytes as UTF-8.
QString utf8(const std::string& text) {
    return QString::fromStdString(text);
}

QString json_text(const Json& value) {
    return utf8(write_json(value));
}

// The text between the first `start` marker and the first `end` marker after it; nullopt when
// either is missing.
std::optional<QString> between(const QString& text, const QString& start, const QString& end,
                               qsizetype* start_at = nullptr) {
    // between("a<S>x<E>", "<S>", "<E>") gives "x". The end marker is searched only after the start
    // marker, so an end marker printed earlier is ignored.
    const qsizetype a = text.indexOf(start);
    if (a < 0)
        return std::nullopt;
    const qsizetype b = text.indexOf(end, a + start.size());
    if (b < 0)
        return std::nullopt;
    // start_at is written only when both markers were found.
    if (start_at)
        *start_at = a;
    return text.mid(a + start.size(), b - a - start.size());
}

std::optional<Json> parse_json(const QString& text, QString* error = nullptr) {
    return parse_python_json(text, error);
}

// A missing or null key gives the fallback; any other value, string or not, is rendered by
// to_python_display.
QString text_field(const Json& map, const char* key, const QString& fallback) {
    if (!map.is_object() || !map.contains(key) || map[key].is_null())
        return fallback;
    return to_python_display(map[key]);
}

// The outcome a decoded {success, result | error} map stands for; a map's "elapsed" seconds go
// to `seconds`.
ParamValue decide(const Json& map, double* seconds = nullptr) {
    // Only an exact true counts as success; a map without "success" is a failure.
    if (map.value("success", Json(false)) == Json(true)) {
        const Json elapsed = map.value("elapsed", Json());
        if (seconds && elapsed.is_number())
            *seconds = elapsed.get<double>();
        // A success map without "result" stands for None.
        return map.contains("result") ? map["result"] : Json(nullptr);
    }
    // A failure map throws, carrying its "error" text or "未知错误".
    throw EngineError(text_field(map, "error", QStringLiteral("未知错误")));
}

// Dotted identifiers such as "os.path" match; anything containing spaces, semicolons or other
// punctuation does not.
const QRegularExpression& module_name_pattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*(\\.[A-Za-z_][A-Za-z0-9_]*)*$"));
    return pattern;
}

// stderr is appended after a newline only when it has any text.
QString joined_output(const ChildResult& run) {
    return run.std_err.isEmpty() ? run.std_out : run.std_out + QLatin1Char('\n') + run.std_err;
}

// Fallback text for a child that failed without an error text of its own.
QString start_failure(const ChildResult& run) {
    return run.error.isEmpty() ? QStringLiteral("进程异常退出") : run.error;
}

} // namespace

// An empty path means the located embedded interpreter. A missing file throws
// InterpreterNotFoundError before anything runs, and the kept path is absolute.
EmbeddedPythonExecutor::EmbeddedPythonExecutor(const QString& python_path) {
    const QString path = python_path.isEmpty() ? _find_embedded_python() : python_path;
    if (!QFileInfo::exists(path))
        throw InterpreterNotFoundError(QStringLiteral("Python 解释器不存在: ") + path);
    python_exe = QFileInfo(path).absoluteFilePath();
}

// The interpreter's folder is the working directory of the pip and node children.
QString EmbeddedPythonExecutor::_interpreter_dir() const {
    return QFileInfo(python_exe).absolutePath();
}

QString EmbeddedPythonExecutor::site_packages() const {
    // The method is const on a shared instance, so the cache is guarded by a lock, which also
    // keeps concurrent callers from each starting the query.
    QMutexLocker lock(&_site_packages_lock);
    if (_site_packages)
        return *_site_packages;
    // Every Python 3 knows its own layout (a virtual environment, a Windows embeddable package,
    // a distribution's interpreter, any version); -B keeps the question from writing bytecode.
    const ChildResult run = run_child_process(
        python_exe,
        {QStringLiteral("-B"), QStringLiteral("-c"),
         QStringLiteral("import sysconfig, site\n"
                        "path = sysconfig.get_paths().get('purelib')\n"
                        "if not path:\n"
                        "    found = site.getsitepackages() if hasattr(site, 'getsitepackages') "
                        "else []\n"
                        "    path = found[0] if found else ''\n"
                        "print(path)\n")},
        QString(), QUERY_TIMEOUT_S * 1000);
    // A failed query returns an empty path for this call.
    const QString path = run.ok() ? run.std_out.trimmed() : QString();
    // A failed question is asked again next time; an answer is kept.
    if (run.ok())
        _site_packages = path;
    return path;
}

QString EmbeddedPythonExecutor::single_function_name(const QString& source) {
    // Only defs at the start of a line count, so methods and nested functions (indented) are
    // ignored; "def add(a, b):" gives "add".
    static const QRegularExpression def_line(QStringLiteral("^def\\s+([^\\s(]+)\\s*\\("),
                                             QRegularExpression::MultilineOption);
    QStringList names;
    for (auto it = def_line.globalMatch(source); it.hasNext();)
        names << it.next().captured(1);
    if (names.isEmpty())
        throw EngineError(QStringLiteral("代码中未找到函数定义"));
    // More than one top-level function is an error that lists every name found.
    if (names.size() > 1) {
        Json list = Json::array();
        for (const QString& name : names)
            list.push_back(name.toStdString());
        throw EngineError(
            QStringLiteral("代码中定义了多个函数: %1，只允许一个").arg(to_python_display(list)));
    }
    return names.first();
}

QString EmbeddedPythonExecutor::build_node_script(const QString& source, const QString& func_name,
                                                  const Json& arguments,
                                                  const QStringList& modules) {
    // The fixed preamble forces UTF-8 output on Windows and puts site-packages on sys.path before
    // any import runs.
    QStringList lines{
        QStringLiteral("# -*- coding: utf-8 -*-"),
        QStringLiteral("import sys"),
        QStringLiteral("import json"),
        QStringLiteral("import traceback"),
        QStringLiteral("import site"),
        QStringLiteral("import ast"),
        QStringLiteral("import io"),
        QString(),
        QStringLiteral("# 强制设置标准输出编码为 UTF-8，防止 Windows 控制台 GBK 编码导致中文乱码"),
        QStringLiteral("if sys.platform == 'win32':"),
        QStringLiteral("    try:"),
        QStringLiteral("        sys.stdout = io.TextIOWrapper(sys.stdout.buffer, encoding='utf-8', "
                       "errors='replace')"),
        QStringLiteral("        sys.stderr = io.TextIOWrapper(sys.stderr.buffer, encoding='utf-8', "
                       "errors='replace')"),
        QStringLiteral("    except Exception:"),
        QStringLiteral("        pass"),
        QString(),
        QStringLiteral("# 确保 site-packages 在路径中"),
        QStringLiteral("for p in site.getsitepackages():"),
        QStringLiteral("    if p not in sys.path:"),
        QStringLiteral("        sys.path.insert(0, p)"),
        QString(),
        QStringLiteral("# 预导入模块"),
    };
    // One import line per module, in the given order; execute_node has already dropped names that
    // are not dotted identifiers.
    for (const QString& module : modules)
        lines << QStringLiteral("import ") + module;
    // The script below calls _orvane_clock and _orvane_portable, so this code must define them.
    lines << portable_result_code();
    lines << QString() << QStringLiteral("# 用户函数代码") << source << QString();
    // The arguments become JSON text, which is then written as a Python string literal, so
    // json.loads in the child rebuilds the same map.
    const QString args = to_python_literal(Json(json_text(arguments).toStdString()));
    // The map is passed as keyword arguments by parameter name. Only Exception is caught, so
    // SystemExit and similar exceptions end the child without an error block, and read_node_error
    // then scans the raw text.
    lines << QStringLiteral("# 执行函数并输出结果")
          << QStringLiteral("if __name__ == \"__main__\":") << QStringLiteral("    try:")
          << QStringLiteral("        args = json.loads(%1)").arg(args)
          << QStringLiteral("        started = _orvane_clock()")
          << QStringLiteral("        result = %1(**args)").arg(func_name)
          << QStringLiteral("        elapsed = _orvane_clock() - started")
          << QStringLiteral("        shown = _orvane_portable(result)")
          << QStringLiteral("        print(\"__RESULT_START__\")")
          << QStringLiteral("        print(json.dumps({\"success\": True, \"result\": shown, "
                            "\"type\": type(result).__name__, \"elapsed\": elapsed}, "
                            "ensure_ascii=False))")
          << QStringLiteral("        print(\"__RESULT_END__\")")
          << QStringLiteral("    except Exception as e:")
          << QStringLiteral("        print(\"__ERROR_START__\", file=sys.stderr)")
          << QStringLiteral("        print(json.dumps({\"success\": False, \"error\": str(e), "
                            "\"traceback\": traceback.format_exc()}, ensure_ascii=False), "
                            "file=sys.stderr)")
          << QStringLiteral("        print(\"__ERROR_END__\", file=sys.stderr)")
          << QStringLiteral("        sys.exit(1)") << QString();
    return lines.join(QLatin1Char('\n'));
}

ParamValue EmbeddedPythonExecutor::read_node_result(const QString& std_out, double* seconds) {
    qsizetype start_at = -1;
    const std::optional<QString> block = between(std_out, RESULT_START, RESULT_END, &start_at);
    // Anything the function printed before the start marker is echoed as node output; nothing is
    // echoed when the marker is absent or first.
    const QString before = std_out.left(std_out.indexOf(RESULT_START)).trimmed();
    if (std_out.indexOf(RESULT_START) > 0 && !before.isEmpty())
        print(QStringLiteral("\n  [节点输出] ") + before);
    // Without a complete result block, the last line that parses as an object with "success"
    // decides the outcome; failing that, all of stdout, trimmed, becomes a string result.
    if (!block) {
        const QString trimmed = std_out.trimmed();
        const QStringList lines = trimmed.split(QLatin1Char('\n'));
        for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
            const QString line = it->trimmed();
            if (line.isEmpty())
                continue;
            const std::optional<Json> map = parse_json(line);
            if (map && map->is_object() && map->contains("success"))
                return decide(*map);
        }
        return Json(trimmed.toStdString());
    }
    QString error;
    const std::optional<Json> map = parse_json(block->trimmed(), &error);
    // A block that is present but not parseable is an error, not a string result.
    if (!map)
        throw EngineError(QStringLiteral("无法解析执行结果: ") + error);
    return decide(*map, seconds);
}

// Prefers the error block's traceback, then its "error" text. Failing that, it returns everything
// from the first "Traceback (most recent call last)" line to the end. Without a traceback, it
// returns the first line naming "Error:" or "Exception:", and otherwise the whole text.
QString EmbeddedPythonExecutor::read_node_error(const QString& output) {
    if (const std::optional<QString> block = between(output, ERROR_START, ERROR_END)) {
        const std::optional<Json> map = parse_json(block->trimmed());
        if (map && map->is_object()) {
            const QString trace = text_field(*map, "traceback", QString());
            return trace.isEmpty() ? text_field(*map, "error", QStringLiteral("未知错误")) : trace;
        }
    }
    QStringList trace;
    QString remembered;
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const bool names_error =
            line.contains(QLatin1String("Error:")) || line.contains(QLatin1String("Exception:"));
        if (trace.isEmpty() && line.contains(QLatin1String("Traceback (most recent call last)")))
            trace << line;
        else if (!trace.isEmpty())
            trace << line;
        if (names_error && (!trace.isEmpty() || remembered.isEmpty()))
            remembered = line;
    }
    if (!trace.isEmpty())
        return trace.join(QLatin1Char('\n'));
    if (!remembered.isEmpty())
        return remembered;
    const QString trimmed = output.trimmed();
    return trimmed.isEmpty() ? QStringLiteral("执行失败（无错误信息）") : trimmed;
}

ParamValue EmbeddedPythonExecutor::execute_node(const QString& source, const Json& arguments,
                                                const std::optional<QStringList>& modules,
                                                int timeout_seconds, const StopToken* stop,
                                                double* seconds) const {
    // This list is used only for the log line below.
    Json module_list = Json::array();
    if (modules)
        for (const QString& module : *modules)
            module_list.push_back(module.toStdString());
    write_stdout(QStringLiteral("  [调试] Python: %1\n").arg(python_exe));
    write_stdout(QStringLiteral("  [调试] Imports: %1\n")
                     .arg(modules ? to_python_display(module_list) : QStringLiteral("None")));

    // A source with no top-level function, or several, throws before any child starts.
    const QString func_name = single_function_name(source);
    // A module name is written into an import line: only dotted identifiers may stand there.
    QStringList imports;
    // Names that are not dotted identifiers are dropped without notice.
    if (modules)
        for (const QString& module : *modules)
            if (module_name_pattern().match(module).hasMatch())
                imports << module;

    const ChildResult run = run_python_script(
        python_exe, build_node_script(source, func_name, arguments, imports),
        QStringLiteral("orvane_node"), _interpreter_dir(), timeout_seconds * 1000, stop);
    // The checks run in this order, so a stopped run throws RunStopped even when it also timed
    // out.
    if (run.stopped)
        throw RunStopped{};
    if (run.timed_out)
        throw ExecutionTimeoutError(QStringLiteral("节点执行超时（%1秒）").arg(timeout_seconds));
    if (!run.started)
        throw EngineError(start_failure(run));
    if (run.crashed)
        throw EngineError(crash_report(run));
    // A non-zero exit reads the error from both streams joined, since the error block goes to
    // stderr.
    if (run.exit_code != 0)
        throw EngineError(read_node_error(run.std_out + QLatin1Char('\n') + run.std_err));
    // The result comes from stdout only; seconds is written only when the child reported
    // "elapsed".
    return read_node_result(run.std_out, seconds);
}

PipOutcome EmbeddedPythonExecutor::install_package(const QString& package,
                                                   const StopToken* stop) const {
    const ChildResult run = run_child_process(
        python_exe,
        {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"), package},
        _interpreter_dir(), INSTALL_TIMEOUT_S * 1000, stop);
    if (run.stopped)
        return {false, CANCELLED};
    if (run.timed_out)
        return {false, QStringLiteral("安装超时（5分钟）")};
    if (!run.started)
        return {false, QStringLiteral("安装失败: ") + start_failure(run)};
    // Success needs exit code 0 and no crash; the combined output is returned either way.
    return {run.exit_code == 0 && !run.crashed, joined_output(run)};
}

PipOutcome EmbeddedPythonExecutor::uninstall_package(const QString& package,
                                                     const StopToken* stop) const {
    const ChildResult run =
        run_child_process(python_exe,
                          {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("uninstall"),
                           QStringLiteral("-y"), package},
                          _interpreter_dir(), UNINSTALL_TIMEOUT_S * 1000, stop);
    if (run.stopped)
        return {false, CANCELLED};
    if (run.timed_out)
        return {false, QStringLiteral("卸载失败: 命令超时（%1秒）").arg(UNINSTALL_TIMEOUT_S)};
    if (!run.started)
        return {false, QStringLiteral("卸载失败: ") + start_failure(run)};
    return {run.exit_code == 0 && !run.crashed, joined_output(run)};
}

Json EmbeddedPythonExecutor::list_installed_packages() const {
    const ChildResult run =
        run_child_process(python_exe,
                          {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("list"),
                           QStringLiteral("--format=json")},
                          _interpreter_dir(), QUERY_TIMEOUT_S * 1000);
    QString failure;
    if (run.timed_out)
        failure = QStringLiteral("命令超时（%1秒）").arg(QUERY_TIMEOUT_S);
    else if (!run.started)
        failure = start_failure(run);
    // Time-outs and start failures are printed; a non-zero exit returns an empty list silently.
    if (!failure.isEmpty()) {
        print(QStringLiteral("获取包列表失败: ") + failure);
        return Json::array();
    }
    if (run.exit_code != 0 || run.crashed)
        return Json::array();
    QString error;
    const std::optional<Json> decoded = parse_json(run.std_out.trimmed(), &error);
    if (!decoded || !decoded->is_array()) {
        print(QStringLiteral("获取包列表失败: ") +
              (decoded ? QStringLiteral("输出不是列表") : error));
        return Json::array();
    }
    Json packages = Json::array();
    for (const Json& entry : *decoded) {
        const Json name = entry.is_object() ? entry.value("name", Json()) : Json();
        // pip's own tooling packages are left out of the list.
        if (name == Json("wheel") || name == Json("setuptools") || name == Json("pip"))
            continue;
        packages.push_back(entry);
    }
    return packages;
}

// Names are compared case-insensitively, and each call runs a fresh pip list.
bool EmbeddedPythonExecutor::check_package_installed(const QString& package) const {
    for (const Json& entry : list_installed_packages()) {
        const Json name = entry.is_object() ? entry.value("name", Json()) : Json();
        if (name.is_string() &&
            QString::fromStdString(name.get<std::string>()).compare(package, Qt::CaseInsensitive) ==
                0)
            return true;
    }
    return false;
}

Json EmbeddedPythonExecutor::get_package_info(const QString& package) const {
    const ChildResult run = run_child_process(
        python_exe, {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("show"), package},
        _interpreter_dir(), QUERY_TIMEOUT_S * 1000);
    // Any failure gives a null Json, not an empty object.
    if (!run.ok())
        return Json();
    Json info = Json::object();
    for (const QString& line : run.std_out.trimmed().split(QLatin1Char('\n'))) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            continue;
        // Keys are lowercased and split at the first colon, so values containing colons stay
        // whole; lines without a colon are skipped.
        info[line.left(colon).trimmed().toLower().toStdString()] =
            line.mid(colon + 1).trimmed().toStdString();
    }
    return info;
}

PipOutcome EmbeddedPythonExecutor::install_requirements(const QString& file_path,
                                                        const StopToken* stop) const {
    // A missing file is reported without starting pip.
    if (!QFileInfo::exists(file_path))
        return {false, QStringLiteral("文件不存在: ") + file_path};
    const ChildResult run =
        run_child_process(python_exe,
                          {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("install"),
                           QStringLiteral("-r"), file_path},
                          _interpreter_dir(), REQUIREMENTS_TIMEOUT_S * 1000, stop);
    if (run.stopped)
        return {false, CANCELLED};
    if (run.timed_out)
        return {false, QStringLiteral("安装超时（10分钟）")};
    if (!run.started)
        return {false, QStringLiteral("安装失败: ") + start_failure(run)};
    return {run.exit_code == 0 && !run.crashed, joined_output(run)};
}

bool EmbeddedPythonExecutor::export_requirements(const QString& output_path) const {
    const ChildResult run = run_child_process(
        python_exe, {QStringLiteral("-m"), QStringLiteral("pip"), QStringLiteral("freeze")},
        _interpreter_dir(), QUERY_TIMEOUT_S * 1000);
    if (run.timed_out || !run.started) {
        print(QStringLiteral("导出失败: ") +
              (run.timed_out ? QStringLiteral("命令超时（%1秒）").arg(QUERY_TIMEOUT_S)
                             : start_failure(run)));
        return false;
    }
    if (run.exit_code != 0 || run.crashed)
        return false;
    QStringList kept;
    for (const QString& line : run.std_out.trimmed().split(QLatin1Char('\n'))) {
        // Lines are dropped by a case-insensitive prefix match on the three tooling names.
        const QString lower = line.toLower();
        if (lower.startsWith(QLatin1String("pip")) ||
            lower.startsWith(QLatin1String("setuptools")) ||
            lower.startsWith(QLatin1String("wheel")))
            continue;
        kept << line;
    }
    QString error;
    // Written atomically, so a failed export does not leave a half-written file at output_path.
    if (!write_file_atomically(output_path, kept.join(QLatin1Char('\n')).toUtf8(), &error)) {
        print(QStringLiteral("导出失败: ") + error);
        return false;
    }
    return true;
}

QString EmbeddedPythonExecutor::get_python_version() const {
    const ChildResult run = run_child_process(python_exe, {QStringLiteral("--version")}, QString(),
                                              VERSION_TIMEOUT_S * 1000);
    if (run.timed_out)
        return QStringLiteral("无法获取版本: 命令超时（%1秒）").arg(VERSION_TIMEOUT_S);
    if (!run.started)
        return QStringLiteral("无法获取版本: ") + start_failure(run);
    const QString out = run.std_out.trimmed();
    // Falls back to stderr when stdout is empty; older interpreters print the version there.
    return out.isEmpty() ? run.std_err.trimmed() : out;
}

Json EmbeddedPythonExecutor::get_environment_info() const {
    Json info = Json::object();
    info["python_exe"] = python_exe.toStdString();
    info["python_version"] = get_python_version().toStdString();
    // This runs several child processes: a version query, the site-packages query when it is not
    // cached yet, and a pip list.
    const QString packages = site_packages();
    info["site_packages"] = packages.toStdString();
    // True only for a non-empty path that names an existing directory.
    info["site_packages_exists"] = !packages.isEmpty() && QFileInfo(packages).isDir();
    info["installed_packages_count"] = list_installed_packages().size();
    return info;
}

namespace {
// The one shared executor, built on first use and guarded by this mutex.
QMutex g_executor_mutex;
EmbeddedExecutorPtr g_executor;
} // namespace

EmbeddedExecutorPtr get_executor() {
    QMutexLocker lock(&g_executor_mutex);
    // If the constructor throws, for example on a missing interpreter, g_executor stays empty and
    // the next call tries again.
    if (!g_executor)
        g_executor = std::make_shared<const EmbeddedPythonExecutor>();
    return g_executor;
}

void reset_executor() {
    QMutexLocker lock(&g_executor_mutex);
    // Callers still holding the old pointer keep that instance alive; the next get_executor builds
    // a new one.
    g_executor.reset();
}

} // namespace orvane
