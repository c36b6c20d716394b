#pragma once

#include "test_support.h"
#include "utils/printing.h"

#include <QDir>
#include <QRegularExpression>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QStringList>
#include <QTest>

// Helpers shared by the engine tests: a real virtual environment as node interpreter, tiny
// local packages pip can install without an index, and a sink that records printed messages.
namespace orvane::testing {

inline const QString SYSTEM_PYTHON = QStringLiteral("/usr/bin/python3");

// Creates a virtual environment (with pip, from the wheels Python ships) in `folder` and
// returns its interpreter, or an empty string when that failed.
inline QString make_venv(const QString& folder) {
    QProcess process;
    process.start(SYSTEM_PYTHON, {QStringLiteral("-m"), QStringLiteral("venv"), folder});
    if (!process.waitForFinished(120000) || process.exitCode() != 0) {
        qWarning().noquote() << "venv failed:" << process.readAllStandardError();
        return QString();
    }
    return QDir(folder).filePath(QStringLiteral("bin/python3"));
}

inline void write_text(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
}

// A setup.py project `name` with one module `module` holding VALUE = 42.
inline QString make_local_package(const QString& folder, const QString& name,
                                  const QString& module) {
    write_text(QDir(folder).filePath(QStringLiteral("setup.py")),
               QStringLiteral("from setuptools import setup\n"
                              "setup(name=%1, version='0.1', py_modules=[%2])\n")
                   .arg(QLatin1Char('\'') + name + QLatin1Char('\''),
                        QLatin1Char('\'') + module + QLatin1Char('\'')));
    write_text(QDir(folder).filePath(module + QStringLiteral(".py")),
               QStringLiteral("VALUE = 42\n"));
    return folder;
}

// Records every printed message with its type.
class PrintRecorder : public PrintSink {
public:
    PrintRecorder() { set_print_sink(this); }
    ~PrintRecorder() override { set_print_sink(nullptr); }

    void write(const QString& text, const QString& type) override {
        QMutexLocker lock(&_mutex);
        messages << qMakePair(text, type);
    }
    QString all_text() const {
        QStringList parts;
        for (const auto& m : messages)
            parts << m.first;
        return parts.join(QString());
    }
    void clear() { messages.clear(); }

    QList<QPair<QString, QString>> messages;

private:
    QMutex _mutex;
};

// Files matching `pattern` in the temporary folder or any folder below it (the run folders).
inline QStringList temp_files(const QString& pattern) {
    const QRegularExpression wildcard(QRegularExpression::wildcardToRegularExpression(pattern));
    QStringList found;
    for (const QString& path : files_below(QDir::tempPath()))
        if (wildcard.match(QFileInfo(path).fileName()).hasMatch())
            found << path;
    return found;
}

inline bool process_alive(qint64 pid) {
    return pid > 0 && QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

} // namespace orvane::testing
