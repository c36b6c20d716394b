// The toolbar's run and stop commands of the main window.

#include "ui/main_window/graph_run_controller.h"
#include "ui/main_window/orvane_window.h"
#include "ui/main_window/property_panel.h"
#include "utils/printing.h"

#include <QAction>

namespace orvane {

void OrvaneWindow::_build_run_controller() {
    run_controller = new GraphRunController(this);
    connect(run_controller, &GraphRunController::run_started, this,
            [this] { run_action->setEnabled(false); });
    connect(run_controller, &GraphRunController::run_finished, this, [this] {
        run_action->setEnabled(true);
        if (property_panel)
            property_panel->refresh_previews();
    });
}

void OrvaneWindow::run_graph() {
    // The run works on a copy of the canvas on its own thread; a second one waits its turn.
    run_controller->start(scene);
}

void OrvaneWindow::stop_graph() {
    print(QStringLiteral("已发送停止信号。"));
    run_controller->stop();
}

} // namespace orvane
