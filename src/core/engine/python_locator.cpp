/*
 * Finds the Python interpreter that nodes run in, and checks one the user chose. A mutex-guarded
 * configured path and an optional test override feed InterpreterPlaces::current, which both
 * lookups consult. _find_embedded_python walks the places in order and throws when none holds a
 * file. _find_python instead falls back to python3 on the PATH and then to the bare name.
 * interpreter_problem probes a candidate by running it as a child process, and child_environment
 * gives children UTF-8 standard streams.
 */
#include "core/engine/python_locator.h"

#include "core/engine/child_process.h"
#include "core/engine/engine_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QStandardPaths>

namespace orvane {

namespace {

// Absolute but not canonical: the interpreter of a virtual environment is a symbolic link, and
// resolving it would leave the environment.
QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

bool is_file(const QString& path) {
    // An empty path is taken as absent without asking the file system, so an unset place is passed
    // over.
    return !path.isEmpty() && QFileInfo(path).isFile();
}

// The setter runs on whichever thread reads the settings while runs read the value on worker
// threads, so both go through this lock.
QMutex configured_mutex;
QString configured_path;

// The interpreter of the first place that holds one, in the one order of every run kind.
QString first_interpreter(const InterpreterPlaces& places) {
    // The configured and environment places are file paths taken as they are; the two folder
    // places below are first turned into the python_embedded interpreter path inside them.
    if (is_file(places.configured))
        return absolute(places.configured);
    if (is_file(places.env_value))
        return absolute(places.env_value);
    // The folder beside the executable counts only in a packaged build; an empty exe_dir (no
    // application object yet) is skipped too.
    if (places.packaged && !places.exe_dir.isEmpty()) {
        const QString candidate = embedded_interpreter_in(places.exe_dir);
        if (is_file(candidate))
            return absolute(candidate);
    }
    if (!places.program_dir.isEmpty()) {
        const QString candidate = embedded_interpreter_in(places.program_dir);
        if (is_file(candidate))
            return absolute(candidate);
    }
    return QString();
}

} // namespace

void set_configured_interpreter(const QString& path) {
    const QMutexLocker lock(&configured_mutex);
    configured_path = path.trimmed();
}

QString configured_interpreter() {
    const QMutexLocker lock(&configured_mutex);
    return configured_path;
}

QString executable_dir() {
    // applicationDirPath needs the application object, so before it exists this is empty.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString program_dir() {
#ifdef ORVANE_PACKAGED
    return executable_dir();
#else
    // ORVANE_SOURCE_DIR is supplied by the build and decoded as UTF-8.
    return QString::fromUtf8(ORVANE_SOURCE_DIR);
#endif
}

namespace {
QMutex g_places_mutex;
std::optional<InterpreterPlaces> g_places;
} // namespace

void use_interpreter_places(const std::optional<InterpreterPlaces>& places) {
    // While set, the override replaces every place current would gather, the PATH fallback
    // included, until nullopt is passed.
    QMutexLocker lock(&g_places_mutex);
    g_places = places;
}

InterpreterPlaces InterpreterPlaces::current() {
    {
        QMutexLocker lock(&g_places_mutex);
        // The lock is held only to read the override; the real places are gathered after it is
        // released, and configured_interpreter takes its own lock.
        if (g_places)
            return *g_places;
    }
    InterpreterPlaces places;
    places.configured = configured_interpreter();
    places.exe_dir = executable_dir();
    places.env_value = qEnvironmentVariable(EMBEDDED_ENV_VAR.toUtf8().constData());
    places.program_dir = orvane::program_dir();
#ifdef ORVANE_PACKAGED
    places.packaged = true;
#endif
    // The PATH fallback is gathered on every call but only _find_python uses it.
    places.fallback = QStandardPaths::findExecutable(QStringLiteral("python3"));
    return places;
}

QString embedded_interpreter_in(const QString& folder) {
    // For the folder /opt/app on a non-Windows build this gives
    // /opt/app/python_embedded/bin/python3; the path is only joined, never checked.
    return QDir(QDir(folder).filePath(EMBEDDED_DIR_NAME)).filePath(EMBEDDED_INTERPRETER);
}

QString _find_python() {
    return _find_python(InterpreterPlaces::current());
}

QString _find_python(const InterpreterPlaces& places) {
    if (const QString found = first_interpreter(places); !found.isEmpty())
        return found;
    if (!places.fallback.isEmpty())
        return absolute(places.fallback);
    // With no place and no fallback the bare name python3 is returned rather than an empty string,
    // so this lookup never fails.
    return QStringLiteral("python3");
}

QString _find_embedded_python() {
    return _find_embedded_python(InterpreterPlaces::current());
}

QString _find_embedded_python(const InterpreterPlaces& places) {
    if (const QString found = first_interpreter(places); !found.isEmpty())
        return found;
    // Unlike _find_python there is no PATH fallback here; the error carries the message listing
    // each place searched.
    throw InterpreterNotFoundError(embedded_lookup_message(places));
}

QString embedded_lookup_message(const InterpreterPlaces& places) {
    // Only the two folder places are shown as folders; the configured entry shows the configured
    // text itself, marked as missing, since it was not a file.
    auto folder = [](const QString& base) {
        return QDir::toNativeSeparators(QDir(base).filePath(EMBEDDED_DIR_NAME));
    };
    const QStringList lines{
        QStringLiteral("未找到嵌入式 Python 环境。"),
        QStringLiteral("按以下顺序查找 Python 解释器（python_embedded/") + EMBEDDED_INTERPRETER +
            QStringLiteral("）："),
        QStringLiteral("1. 设置 → 嵌入式环境 → Python 解释器路径") +
            (places.configured.isEmpty()
                 ? QStringLiteral("（未设置）")
                 : QStringLiteral("：") + QDir::toNativeSeparators(places.configured) +
                       QStringLiteral("（不存在）")),
        QStringLiteral("2. 环境变量 TAVRIN_EMBEDDED 指定的路径"),
        QStringLiteral("3. ") + folder(places.exe_dir) +
            QStringLiteral("（exe同级目录，打包后主要使用）"),
        QStringLiteral("4. ") + folder(places.program_dir) + QStringLiteral("（开发环境）"),
        QString(),
        QStringLiteral("注意：所有节点（包括内置节点）都将在外部 python_embedded 环境中执行。"),
        QStringLiteral("请运行 %1 进行初始化。").arg(SETUP_COMMAND),
    };
    return lines.join(QLatin1Char('\n'));
}

// The checks go from cheap to costly: existence, folder, executable bit, and only then an actual
// run of the file.
QString interpreter_problem(const QString& path, int timeout_ms) {
    const QFileInfo info(path);
    if (!info.exists())
        return QStringLiteral("文件不存在：%1").arg(QDir::toNativeSeparators(path));
    if (info.isDir())
        return QStringLiteral("这是一个文件夹，不是 Python 可执行文件：%1")
            .arg(QDir::toNativeSeparators(path));
    if (!info.isExecutable())
        return QStringLiteral("文件不可执行：%1").arg(QDir::toNativeSeparators(path));
    const ChildResult result = run_child_process(
        info.absoluteFilePath(),
        {QStringLiteral("-c"),
         QStringLiteral("import sys; print(sys.version_info[0], sys.version.split()[0])")},
        QString(), timeout_ms);
    if (!result.started)
        return QStringLiteral("无法启动：%1").arg(result.error);
    if (result.timed_out)
        return QStringLiteral("检查超时（%1 秒内没有结束）").arg(timeout_ms / 1000);
    if (!result.ok()) {
        const QString detail = result.std_err.trimmed();
        return QStringLiteral("运行失败（退出码 %1）%2")
            .arg(result.exit_code)
            .arg(detail.isEmpty() ? QString() : QStringLiteral("：") + detail.right(300));
    }
    // The probe prints the major version and the version word, for example "3 3.11.4"; splitting
    // on a space must give exactly two parts with "3" first, so "2 2.7.18" or any extra printed
    // output is refused.
    const QStringList answer = result.std_out.trimmed().split(QLatin1Char(' '));
    if (answer.size() != 2 || answer.first() != QLatin1String("3"))
        return QStringLiteral("不是 Python 3 解释器（输出：%1）")
            .arg(result.std_out.trimmed().left(200));
    return QString();
}

QProcessEnvironment child_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Only PYTHONIOENCODING is added to the full system environment, so a child's standard streams
    // are UTF-8 whatever the console's encoding.
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return environment;
}

} // namespace orvane
