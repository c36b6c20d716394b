#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "core/engine/stop_token.h"

// One blocking run of a child process with captured output and a time-out. Usable from any
// thread; the child is killed when the time-out runs out.
namespace orvane {

struct ChildResult {
    bool started = false;
    bool timed_out = false;
    bool crashed = false;
    bool stopped = false; // ended because a stop was asked for
    int exit_code = -1;
    int signal = 0;  // the signal that ended a crashed child, when known
    QString std_out; // decoded as UTF-8, bad bytes replaced by U+FFFD
    QString std_err;
    QString error; // why the child could not be started or waited for

    bool ok() const { return started && !timed_out && !crashed && !stopped && exit_code == 0; }
};

inline constexpr int NO_TIMEOUT = -1;
// How long a child asked to stop (SIGTERM) may take before it is killed.
inline constexpr int STOP_GRACE_MS = 2000;

// "节点解释器被信号 9（SIGKILL）终止": the interpreter was ended by a signal.
QString signal_text(int signal);

// Why a crashed child ended: its signal, then what it wrote to its error stream, if anything.
QString crash_report(const ChildResult& result);

// Receives one line of a child's standard output (without its line feed) as soon as it is there.
using OutputLineHandler = std::function<void(const QString& line)>;

// Runs `program` with `arguments` in `working_dir` (empty: the editor's) with the editor's
// environment plus PYTHONIOENCODING=utf-8 and its own token in ORVANE_RUN_CHILD. `timeout_ms`
// < 0 waits without limit. The child dies with the program and leads its own process group, so
// whatever it starts ends with it: on a time-out the group and every descendant carrying the
// token (a daemon in a session of its own included) are killed; when `stop` is asked for, they
// get SIGTERM and, STOP_GRACE_MS later, SIGKILL. A stop asked for before the call starts nothing.
// With `on_stdout_line`, standard output goes to it line by line, on the calling thread, while
// the child runs, instead of into std_out.
ChildResult run_child_process(const QString& program, const QStringList& arguments,
                              const QString& working_dir, int timeout_ms,
                              const StopToken* stop = nullptr,
                              const OutputLineHandler& on_stdout_line = {});

// Writes `script` to a new file in the program's run folder whose name starts with
// `name_prefix`, runs it with `python_exe` as run_child_process does, and removes the file
// whichever way the run ends. A script that cannot be written gives a result that did not start,
// with the reason in `error`.
ChildResult run_python_script(const QString& python_exe, const QString& script,
                              const QString& name_prefix, const QString& working_dir,
                              int timeout_ms, const StopToken* stop = nullptr,
                              const OutputLineHandler& on_stdout_line = {});

} // namespace orvane
