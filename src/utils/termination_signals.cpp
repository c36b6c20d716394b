/*
 * Forwards SIGINT and SIGTERM through a socket pair: the handler writes the signal number as one
 * byte, and a socket notifier on the GUI thread reads it and calls on_signal.
 */
#include "utils/termination_signals.h"

#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace orvane {

namespace {
// Index 0 is written by the handler and index 1 is read by the notifier; -1 means the pair is not
// created yet.
int g_signal_fds[2] = {-1, -1};

void on_posix_signal(int signal) {
    const char byte = static_cast<char>(signal);
    // Only async-signal-safe work here: wake the event loop and return.
    [[maybe_unused]] ssize_t written = ::write(g_signal_fds[0], &byte, 1);
}
} // namespace

void install_termination_handler(QObject* context, std::function<void(int)> on_signal) {
    // The pair is created once and reused by later calls; if creation fails, no handler is
    // installed.
    if (g_signal_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signal_fds) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signal_fds[1], QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context,
                     [on_signal = std::move(on_signal)] {
                         char byte = 0;
                         if (::read(g_signal_fds[1], &byte, 1) == 1)
                             on_signal(static_cast<unsigned char>(byte));
                     });
    struct sigaction action {};
    action.sa_handler = on_posix_signal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

} // namespace orvane
