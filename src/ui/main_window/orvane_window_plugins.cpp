// The main window's node plugin export and import commands.

#include "ui/main_window/orvane_window.h"

namespace orvane {

void OrvaneWindow::_export_node_plugin() {}

void OrvaneWindow::_import_node_plugin() {}

} // namespace orvane
