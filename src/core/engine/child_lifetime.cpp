#include "core/engine/child_lifetime.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

namespace orvane {

namespace {

// The whole of a small /proc file (stat, environ); empty when it cannot be read.
QByteArray read_proc_file(const QByteArray& path) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        bytes.append(buffer, got);
    }
    ::close(fd);
    return bytes;
}

struct ProcStat {
    qint64 ppid = -1;
    char state = '?';
    QByteArray start_time; // clock ticks after boot, as written
};

// The fields of /proc/<pid>/stat this file needs; ppid < 0 when the process is gone.
ProcStat proc_stat(qint64 pid) {
    ProcStat stat;
    const QByteArray text =
        read_proc_file(pid > 0 ? QByteArray("/proc/") + QByteArray::number(pid) + "/stat"
                               : QByteArray("/proc/self/stat"));
    // The command name in parentheses may hold blanks and parentheses: fields follow the last ')'.
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return stat;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // fields[0] is field 3 (state), fields[1] field 4 (ppid), fields[19] field 22 (starttime).
    if (fields.size() < 20)
        return stat;
    stat.state = fields.at(0).isEmpty() ? '?' : fields.at(0).at(0);
    bool ok = false;
    stat.ppid = fields.at(1).toLongLong(&ok);
    if (!ok)
        stat.ppid = -1;
    stat.start_time = fields.at(19);
    return stat;
}

const QByteArray& own_start_time() {
    static const QByteArray start = proc_stat(0).start_time;
    return start;
}

// "<pid>-<start time>": names this instance for as long as it runs, even after the process id
// is reused.
QString instance_name() {
    return QStringLiteral("%1-%2").arg(::getpid()).arg(QString::fromLatin1(own_start_time()));
}

// Every live process's parent, by process id.
QHash<qint64, qint64> parent_table() {
    QHash<qint64, qint64> parents;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const ProcStat stat = proc_stat(pid);
        // A zombie has ended already; only its parent's wait remains.
        if (stat.ppid >= 0 && stat.state != 'Z')
            parents.insert(pid, stat.ppid);
    }
    return parents;
}

bool descends_from(qint64 pid, qint64 ancestor, const QHash<qint64, qint64>& parents) {
    // Bounded: a table read while processes come and go could hold a cycle.
    for (int depth = 0; depth < 4096 && pid > 1; ++depth) {
        const auto it = parents.constFind(pid);
        if (it == parents.constEnd())
            return false;
        pid = it.value();
        if (pid == ancestor)
            return true;
    }
    return false;
}

bool carries_token(qint64 pid, const QByteArray& marker) {
    const QByteArray environ =
        read_proc_file(QByteArray("/proc/") + QByteArray::number(pid) + "/environ");
    return environ.startsWith(marker) || environ.contains('\0' + marker);
}

struct RunFolders {
    QMutex mutex;
    QHash<QString, std::shared_ptr<QTemporaryDir>> by_temp_dir;
};

RunFolders& run_folders() {
    // Never destroyed before the folders: the folders are removed by the destructor of this
    // object at exit.
    static RunFolders folders;
    return folders;
}

} // namespace

void adopt_orphaned_descendants() {
#ifdef Q_OS_LINUX
    static std::once_flag once;
    std::call_once(once, [] { ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0); });
#endif
}

QString run_folder() {
    const QString temp_dir = QDir::tempPath();
    RunFolders& folders = run_folders();
    QMutexLocker lock(&folders.mutex);
    std::shared_ptr<QTemporaryDir>& folder = folders.by_temp_dir[temp_dir];
    if (!folder || !folder->isValid() || !QFileInfo(folder->path()).isDir())
        folder = std::make_shared<QTemporaryDir>(
            QDir(temp_dir).filePath(RUN_FOLDER_PREFIX + instance_name() + QStringLiteral("-XXXXXX")));
    return folder->isValid() ? folder->path() : temp_dir;
}

int remove_abandoned_run_folders(const QString& temp_dir) {
    const QDir dir(temp_dir.isEmpty() ? QDir::tempPath() : temp_dir);
    const uint me = ::getuid();
    int removed = 0;
    for (const QFileInfo& entry :
         dir.entryInfoList({RUN_FOLDER_PREFIX + QStringLiteral("*")}, QDir::Dirs | QDir::Hidden)) {
        if (entry.isSymLink() || entry.ownerId() != me)
            continue;
        // orvane-run-<pid>-<start time>-<random>
        const QStringList parts = entry.fileName().mid(RUN_FOLDER_PREFIX.size()).split(QLatin1Char('-'));
        if (parts.size() != 3)
            continue;
        bool ok = false;
        const qint64 pid = parts.at(0).toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        const ProcStat owner = proc_stat(pid);
        const bool owner_runs = owner.ppid >= 0 && owner.state != 'Z' &&
                                QString::fromLatin1(owner.start_time) == parts.at(1);
        if (owner_runs)
            continue;
        if (QDir(entry.absoluteFilePath()).removeRecursively())
            ++removed;
    }
    return removed;
}

void make_child_die_with_program(QProcess& process, bool own_group) {
    adopt_orphaned_descendants();
#ifdef Q_OS_LINUX
    const pid_t parent = ::getpid();
    // Runs in the child between fork and exec: only async-signal-safe calls.
    process.setChildProcessModifier([parent, own_group] {
        if (own_group)
            ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0);
        // The parent may have gone before the request was made: then nobody would ever send it.
        if (::getppid() != parent)
            ::_exit(127);
    });
#else
    if (own_group)
        process.setChildProcessModifier([] { ::setpgid(0, 0); });
#endif
}

QString new_child_token() {
    static std::atomic<quint64> serial{0};
    return instance_name() + QLatin1Char('-') + QString::number(++serial);
}

QList<qint64> descendants_of_child(qint64 child_pid, const QString& token) {
    const QHash<qint64, qint64> parents = parent_table();
    const qint64 self = ::getpid();
    const QByteArray marker = QByteArray(CHILD_MARKER_VARIABLE) + '=' + token.toLatin1() + '\0';
    QList<qint64> found;
    for (auto it = parents.constBegin(); it != parents.constEnd(); ++it) {
        const qint64 pid = it.key();
        if (pid == self || pid == child_pid || !descends_from(pid, self, parents))
            continue;
        if ((child_pid > 0 && descends_from(pid, child_pid, parents)) ||
            (!token.isEmpty() && carries_token(pid, marker)))
            found << pid;
    }
    return found;
}

void end_all_marked_descendants() {
    const QHash<qint64, qint64> parents = parent_table();
    const qint64 self = ::getpid();
    const QByteArray prefix =
        QByteArray(CHILD_MARKER_VARIABLE) + '=' + instance_name().toLatin1() + '-';
    QList<qint64> found;
    for (auto it = parents.constBegin(); it != parents.constEnd(); ++it)
        if (it.key() != self && descends_from(it.key(), self, parents) &&
            carries_token(it.key(), prefix))
            found << it.key();
    signal_processes(found, SIGKILL);
    reap_adopted(found, 2000);
}

void signal_processes(const QList<qint64>& pids, int signal) {
    for (qint64 pid : pids)
        ::kill(static_cast<pid_t>(pid), signal);
}

void reap_adopted(const QList<qint64>& pids, int timeout_ms) {
    const qint64 self = ::getpid();
    QList<qint64> waiting;
    for (qint64 pid : pids)
        if (proc_stat(pid).ppid == self)
            waiting << pid;
    QDeadlineTimer deadline(timeout_ms);
    while (!waiting.isEmpty()) {
        for (auto it = waiting.begin(); it != waiting.end();) {
            const pid_t got = ::waitpid(static_cast<pid_t>(*it), nullptr, WNOHANG);
            if (got == 0)
                ++it;
            else
                it = waiting.erase(it); // reaped, or not ours to wait for any more
        }
        if (waiting.isEmpty() || deadline.hasExpired())
            break;
        QThread::msleep(10);
    }
}

} // namespace orvane
