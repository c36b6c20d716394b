#pragma once

#include <QByteArray>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs part of a test in a forked child process whose writes meet real limits: a file size limit
// (SIGXFSZ ignored, so a write past it fails with EFBIG as on a full disk instead of killing the
// child) and, optionally, no root privileges (so folder permissions hold for it).
namespace orvane::testing {

struct ChildOutcome {
    bool skipped = false;  // root privileges could not be given up here
    bool finished = false; // the body ran and the child exited normally
    bool result = false;   // what the body returned
    QString output;        // everything the child wrote to standard output
};

enum class ChildPrivileges { Keep, Drop };

constexpr int CHILD_COULD_NOT_DROP = 3;

inline ChildOutcome run_in_limited_child(const std::function<bool()>& body,
                                         rlim_t file_size_limit = RLIM_INFINITY,
                                         ChildPrivileges privileges = ChildPrivileges::Keep) {
    ChildOutcome outcome;
    int fds[2];
    if (::pipe(fds) != 0)
        return outcome;
    std::fflush(nullptr); // nothing buffered here may be written twice
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::dup2(fds[1], STDOUT_FILENO);
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{file_size_limit, file_size_limit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        if (privileges == ChildPrivileges::Drop && ::geteuid() == 0) {
            const gid_t nobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
                ::_exit(CHILD_COULD_NOT_DROP);
        }
        const bool result = body();
        std::fflush(nullptr);
        ::_exit(result ? 0 : 1);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return outcome;
    }
    QByteArray output;
    char buffer[4096];
    for (ssize_t count; (count = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
        if (count > 0)
            output.append(buffer, count);
        else if (errno != EINTR)
            break;
    }
    ::close(fds[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    outcome.skipped = WIFEXITED(status) && WEXITSTATUS(status) == CHILD_COULD_NOT_DROP;
    outcome.finished = WIFEXITED(status) && WEXITSTATUS(status) <= 1;
    outcome.result = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    outcome.output = QString::fromUtf8(output);
    return outcome;
}

} // namespace orvane::testing
