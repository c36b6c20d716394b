#include "core/engine/python_locator.h"

#include "core/engine/engine_error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace orvane {

namespace {

// Absolute but not canonical: the interpreter of a virtual environment is a symbolic link, and
// resolving it would leave the environment.
QString absolute(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

bool is_file(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isFile();
}

} // namespace

QString executable_dir() {
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
}

QString program_dir() {
#ifdef ORVANE_PACKAGED
    return executable_dir();
#else
    return QString::fromUtf8(ORVANE_SOURCE_DIR);
#endif
}

InterpreterPlaces InterpreterPlaces::current() {
    InterpreterPlaces places;
    places.exe_dir = executable_dir();
    places.env_value = qEnvironmentVariable(EMBEDDED_ENV_VAR.toUtf8().constData());
    places.program_dir = orvane::program_dir();
#ifdef ORVANE_PACKAGED
    places.packaged = true;
#endif
    places.fallback = QStandardPaths::findExecutable(QStringLiteral("python3"));
    return places;
}

QString embedded_interpreter_in(const QString& folder) {
    return QDir(QDir(folder).filePath(EMBEDDED_DIR_NAME)).filePath(EMBEDDED_INTERPRETER);
}

QString _find_python() {
    return _find_python(InterpreterPlaces::current());
}

QString _find_python(const InterpreterPlaces& places) {
    if (is_file(places.env_value))
        return absolute(places.env_value);
    if (!places.program_dir.isEmpty()) {
        const QString candidate = embedded_interpreter_in(places.program_dir);
        if (is_file(candidate))
            return absolute(candidate);
    }
    if (places.packaged && !places.exe_dir.isEmpty()) {
        const QString candidate = embedded_interpreter_in(places.exe_dir);
        if (is_file(candidate))
            return absolute(candidate);
    }
    if (!places.fallback.isEmpty())
        return absolute(places.fallback);
    return QStringLiteral("python3");
}

QString _find_embedded_python() {
    return _find_embedded_python(InterpreterPlaces::current());
}

QString _find_embedded_python(const InterpreterPlaces& places) {
    if (!places.exe_dir.isEmpty()) {
        const QString candidate = embedded_interpreter_in(places.exe_dir);
        if (is_file(candidate))
            return absolute(candidate);
    }
    if (is_file(places.env_value))
        return absolute(places.env_value);
    if (!places.program_dir.isEmpty()) {
        const QString candidate = embedded_interpreter_in(places.program_dir);
        if (is_file(candidate))
            return absolute(candidate);
    }
    throw InterpreterNotFoundError(embedded_lookup_message(places));
}

QString embedded_lookup_message(const InterpreterPlaces& places) {
    auto folder = [](const QString& base) {
        return QDir::toNativeSeparators(QDir(base).filePath(EMBEDDED_DIR_NAME));
    };
    const QStringList lines{
        QStringLiteral("未找到嵌入式 Python 环境。"),
        QStringLiteral("请检查以下位置是否存在 python_embedded/") + EMBEDDED_INTERPRETER +
            QStringLiteral("："),
        QStringLiteral("1. ") + folder(places.exe_dir) +
            QStringLiteral("（exe同级目录，打包后主要使用）"),
        QStringLiteral("2. 环境变量 TAVRIN_EMBEDDED 指定的路径"),
        QStringLiteral("3. ") + folder(places.program_dir) + QStringLiteral("（开发环境）"),
        QString(),
        QStringLiteral("注意：所有节点（包括内置节点）都将在外部 python_embedded 环境中执行。"),
        QStringLiteral("请运行 %1 进行初始化。").arg(SETUP_COMMAND),
    };
    return lines.join(QLatin1Char('\n'));
}

QProcessEnvironment child_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PYTHONIOENCODING"), QStringLiteral("utf-8"));
    return environment;
}

} // namespace orvane
