// The main window's package manager command.

#include "ui/main_window/orvane_window.h"

namespace orvane {

void OrvaneWindow::_open_package_manager() {}

} // namespace orvane
