#include "core/engine/child_process.h"

#include "core/engine/child_lifetime.h"
#include "core/engine/python_locator.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QProcess>
#include <QTemporaryFile>
#include <algorithm>
#include <csignal>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

namespace orvane {

namespace {

void signal_group(const QProcess& process, int signal) {
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-static_cast<pid_t>(pid), signal);
}

// Ends the child and everything it started, then reaps the child. The process group holds
// what the child started in the usual way; a process that left the group (a daemon in a session
// of its own) is still a descendant of the child or, once orphaned, adopted by the program and
// marked with the child's token.
void end_group(QProcess& process, const QString& token, bool gracefully) {
    const qint64 pid = process.processId();
    QList<qint64> signalled;
    if (gracefully) {
        signalled = descendants_of_child(pid, token);
        signal_group(process, SIGTERM);
        signal_processes(signalled, SIGTERM);
        process.waitForFinished(STOP_GRACE_MS);
    }
    if (process.state() != QProcess::NotRunning) {
        const QList<qint64> descendants = descendants_of_child(pid, token);
        signal_group(process, SIGKILL);
        signal_processes(descendants, SIGKILL);
        signalled += descendants;
        process.kill();
        process.waitForFinished(-1);
    }
    // The child is gone; whatever it left behind, in its group or not, is not spared the end.
    const QList<qint64> left = descendants_of_child(0, token);
    signal_processes(left, SIGKILL);
    reap_adopted(signalled + left, STOP_GRACE_MS);
}

constexpr int STOP_POLL_MS = 50;

// Hands the complete lines the child has written so far to `handler`; with `all`, also a last
// line without a line feed.
void pass_lines(QProcess& process, const OutputLineHandler& handler, bool all) {
    while (process.canReadLine()) {
        QByteArray line = process.readLine();
        line.chop(line.endsWith('\n') ? 1 : 0);
        handler(QString::fromUtf8(line));
    }
    if (all) {
        const QByteArray rest = process.readAllStandardOutput();
        if (!rest.isEmpty())
            handler(QString::fromUtf8(rest));
    }
}

} // namespace

ChildResult run_child_process(const QString& program, const QStringList& arguments,
                              const QString& working_dir, int timeout_ms, const StopToken* stop,
                              const OutputLineHandler& on_stdout_line) {
    ChildResult result;
    if (stop_requested(stop)) {
        result.stopped = true;
        result.error = QStringLiteral("运行已停止");
        return result;
    }
    QProcess process;
    const QString token = new_child_token();
    QProcessEnvironment environment = child_environment();
    environment.insert(QString::fromLatin1(CHILD_MARKER_VARIABLE), token);
    process.setProcessEnvironment(environment);
    if (!working_dir.isEmpty())
        process.setWorkingDirectory(working_dir);
    process.setProgram(program);
    process.setArguments(arguments);
    make_child_die_with_program(process, true);
    process.start(QIODevice::ReadOnly);
    if (!process.waitForStarted(timeout_ms < 0 ? -1 : qMax(timeout_ms, 1000))) {
        result.error = process.errorString();
        process.kill();
        process.waitForFinished(-1);
        return result;
    }
    result.started = true;
    QDeadlineTimer deadline(timeout_ms < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeout_ms));
    while (process.state() != QProcess::NotRunning) {
        if (stop_requested(stop)) {
            result.stopped = true;
            end_group(process, token, true);
            break;
        }
        if (deadline.hasExpired()) {
            result.timed_out = true;
            end_group(process, token, false);
            break;
        }
        const qint64 left = deadline.isForever() ? STOP_POLL_MS : deadline.remainingTime();
        process.waitForFinished(static_cast<int>(std::clamp<qint64>(left, 1, STOP_POLL_MS)));
        if (on_stdout_line)
            pass_lines(process, on_stdout_line, false);
    }
    if (on_stdout_line)
        pass_lines(process, on_stdout_line, true);
    else
        result.std_out = QString::fromUtf8(process.readAllStandardOutput());
    result.std_err = QString::fromUtf8(process.readAllStandardError());
    if (!result.timed_out && !result.stopped) {
        result.crashed = process.exitStatus() == QProcess::CrashExit;
        // After a crash Qt reports the ending signal as the exit code.
        if (result.crashed && process.exitCode() > 0 && process.exitCode() < NSIG)
            result.signal = process.exitCode();
        result.exit_code = result.crashed ? -1 : process.exitCode();
    }
    return result;
}

QString signal_text(int signal) {
    if (signal <= 0)
        return QStringLiteral("节点解释器被信号终止");
    const char* abbreviation = sigabbrev_np(signal);
    const QString name = abbreviation ? QStringLiteral("SIG") + QString::fromLatin1(abbreviation)
                                      : QString::fromLocal8Bit(strsignal(signal));
    return QStringLiteral("节点解释器被信号 %1（%2）终止").arg(signal).arg(name);
}

QString crash_report(const ChildResult& result) {
    const QString err = result.std_err.trimmed();
    return err.isEmpty() ? signal_text(result.signal)
                         : signal_text(result.signal) + QLatin1Char('\n') + err;
}

ChildResult run_python_script(const QString& python_exe, const QString& script,
                              const QString& name_prefix, const QString& working_dir,
                              int timeout_ms, const StopToken* stop,
                              const OutputLineHandler& on_stdout_line) {
    QTemporaryFile file(QDir(run_folder()).filePath(name_prefix + QStringLiteral("_XXXXXX.py")));
    file.setAutoRemove(true);
    const QByteArray bytes = script.toUtf8();
    if (!file.open() || file.write(bytes) != bytes.size() || !file.flush()) {
        ChildResult failed;
        failed.error = file.errorString();
        return failed;
    }
    file.close();
    return run_child_process(python_exe, {file.fileName()}, working_dir, timeout_ms, stop,
                             on_stdout_line);
}

} // namespace orvane
