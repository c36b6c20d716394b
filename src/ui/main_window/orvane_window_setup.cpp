// The main window's set-up of the node interpreter.

#include "ui/main_window/orvane_window.h"

namespace orvane {

void OrvaneWindow::_setup_environment() {}

} // namespace orvane
