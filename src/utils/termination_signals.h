#pragma once

#include <functional>

class QObject;

// Turns SIGINT and SIGTERM into a call on the GUI thread (through a self-pipe) that names the
// signal, so that a signal closes the program the same way the user does and the exit sequence
// runs.
namespace orvane {

void install_termination_handler(QObject* context, std::function<void(int signal)> on_signal);

} // namespace orvane
