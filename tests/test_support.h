#pragma once

#include "values/json_value.h"
#include "values/json_writer.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// QCOMPARE of two JSON values, with both shown as JSON text when they differ.
namespace QTest {
inline bool qCompare(const orvane::Json& actual_value, const orvane::Json& expected_value,
                     const char* actual, const char* expected, const char* file, int line) {
    auto text = [](const orvane::Json& value) {
        return [&value] { return qstrdup(orvane::write_json(value).c_str()); };
    };
    return compare_helper(actual_value == expected_value, "Compared values are not the same",
                          text(actual_value), text(expected_value), actual, expected, file, line);
}
} // namespace QTest

// Shared test set-up: every test process runs in its own empty working directory, so the
// storage folder, settings and logs it creates never touch the developer's.
namespace orvane::testing {

inline QTemporaryDir& enter_temporary_working_dir() {
    static QTemporaryDir dir;
    QDir::setCurrent(dir.path());
    return dir;
}

// Processes whose command line mentions `folder` (a script written there, for one): the node
// interpreters a run started from scripts in a private temporary folder.
inline QList<qint64> processes_running_from(const QString& folder) {
    QList<qint64> pids;
    const QByteArray needle = folder.toUtf8();
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains(needle))
            pids << pid;
    }
    return pids;
}

// Waits until `list()` names at least one process and returns what it named then (empty after
// `timeout_ms`). A process is caught at its first sighting: a second listing may miss a process
// that is just starting or being read while the system is busy.
template <typename Lister> QList<qint64> wait_for_processes(Lister list, int timeout_ms) {
    QList<qint64> seen;
    (void)QTest::qWaitFor(
        [&] {
            seen = list();
            return !seen.isEmpty();
        },
        timeout_ms);
    return seen;
}

inline QList<qint64> wait_for_processes_running_from(const QString& folder, int timeout_ms) {
    return wait_for_processes([&folder] { return processes_running_from(folder); }, timeout_ms);
}

// Whether a process with this id still exists (a reaped child leaves no entry).
inline bool process_exists(qint64 pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

// Whether a process with this id still runs: an ended process whose parent has not waited for
// it yet (a zombie) does not.
inline bool process_running(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) != "Z";
}

// Every file anywhere below `folder`, as paths relative to it: what a run left behind there.
inline QStringList files_below(const QString& folder) {
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// The processes carrying a pid file written into `folder` (named by their pid) that still run.
inline QList<qint64> running_from_pid_files(const QString& folder) {
    QList<qint64> running;
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        const qint64 pid = name.toLongLong();
        if (pid > 0 && process_running(pid))
            running << pid;
    }
    return running;
}

} // namespace orvane::testing
