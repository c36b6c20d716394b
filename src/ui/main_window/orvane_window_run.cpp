// The toolbar's run and stop commands of the main window.

#include "core/engine/engine_error.h"
#include "core/engine/graph_executor.h"
#include "ui/main_window/orvane_window.h"
#include "utils/printing.h"

namespace orvane {

void OrvaneWindow::run_graph() {
    // A command the user triggered: whatever escapes the engine is printed, never thrown.
    try {
        orvane::run_graph(scene);
    } catch (const std::exception& e) {
        colored_print(QStringLiteral("\n运行出错：") + failure_text(e), QStringLiteral("error"));
        colored_print(failure_trace(e), QStringLiteral("error"));
    }
}

void OrvaneWindow::stop_graph() {
    orvane::stop_graph();
}

} // namespace orvane
