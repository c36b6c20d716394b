#pragma once

#include <QList>
#include <QString>

class QProcess;

// What keeps the processes and temporary files of runs from outliving the program.
//
// Every child is started so that it is killed when the program ends, however it ends (on Linux
// the kernel sends it SIGKILL when its parent goes). The program adopts the processes its
// children orphan (it is a "child subreaper"), so a daemon a node starts in a session of its
// own still descends from the program and can be found and ended. Temporary run files live in
// one folder per program instance, named after the owner's process id and start time; a later
// start removes the folders whose owner no longer exists.
namespace orvane {

// "orvane-run-": the start of every run folder's name.
inline const QString RUN_FOLDER_PREFIX = QStringLiteral("orvane-run-");
// The environment variable that marks every process started for a child and everything it
// starts, with that child's token.
inline constexpr const char* CHILD_MARKER_VARIABLE = "ORVANE_RUN_CHILD";

// Makes the program the adopter of its descendants' orphans. Idempotent; every entry point
// calls it, and the first child started calls it as well.
void adopt_orphaned_descendants();

// This instance's folder for temporary run files inside the current temporary folder
// (QDir::tempPath()), created on first use with owner-only access and removed when the program
// ends normally. The temporary folder itself when the run folder cannot be made.
QString run_folder();

// Removes the run folders in `temp_dir` (the current temporary folder when empty) that belong
// to this user and whose owning instance no longer runs. Returns how many it removed.
int remove_abandoned_run_folders(const QString& temp_dir = QString());

// Sets up `process` so that its child dies with the program (and with the thread that starts
// it); with `own_group` the child also leads a process group of its own.
void make_child_die_with_program(QProcess& process, bool own_group);

// A token unique to one child of this instance: "<pid>-<start time>-<serial>".
QString new_child_token();

// The live descendants of this program that descend from `child_pid` (when > 0) or carry
// `token` in CHILD_MARKER_VARIABLE, without `child_pid` itself.
QList<qint64> descendants_of_child(qint64 child_pid, const QString& token);

// Ends (SIGKILL) every live descendant of this program that carries a token of this instance,
// whichever child it came from, and reaps those adopted. For a program that stops as a whole.
void end_all_marked_descendants();

// Sends `signal` to each process in `pids`.
void signal_processes(const QList<qint64>& pids, int signal);

// Reaps those of `pids` that are this program's (adopted) children and have ended, waiting up
// to `timeout_ms` for them to end.
void reap_adopted(const QList<qint64>& pids, int timeout_ms);

} // namespace orvane
