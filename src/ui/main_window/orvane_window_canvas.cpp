// The main window's side of the canvas: what lies on it, the node search pop-up it asks for
// and the debug commands it starts.
#include "core/engine/debug_executor.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "ui/main_window/graph_run_controller.h"
#include "ui/main_window/orvane_window.h"
#include "ui/widgets/node_search_menu.h"
#include "utils/printing.h"

namespace orvane {

QList<SimpleNodeItem*> OrvaneWindow::get_all_nodes() const {
    // The scene's function nodes, in the scene's item order.
    return get_function_nodes(scene);
}

void OrvaneWindow::_connect_canvas() {
    connect(view, &NodeGraphicsView::node_create_menu_requested, this,
            [this](const QPoint& global_pos, const QPointF& scene_pos) {
                // Every request builds a new menu, loaded with the categories the catalogue holds
                // at that moment.
                auto* menu = new NodeSearchMenu(view);
                menu->load_categories(node_catalogue().NODE_LIBRARY_CATEGORIZED);
                // The node goes where the menu was asked for: scene_pos is captured when the
                // request is made, not when the pick happens.
                connect(menu, &NodeSearchMenu::node_selected, view,
                        [this, scene_pos](const QString& name) {
                            view->place_picked_node(name, scene_pos);
                        });
                menu->show_at(global_pos);
            });
    connect(view, &NodeGraphicsView::debug_requested, this,
            [this](DebugCommand command, qint64 target_id) {
                // The job captures the command and the target id by value, so the worker thread
                // does not depend on this lambda's arguments.
                const bool started = run_controller->start(
                    scene, [command, target_id](const GraphSnapshot& graph, RunObserver* observer,
                                                const StopToken* stop) {
                        return run_debug_command(graph, command, target_id, observer, stop);
                    });
                // While another run is going on, start returns false and the debug command is
                // dropped with only a warning.
                if (!started)
                    colored_print(QStringLiteral("⚠ 正在运行，请等运行结束后再调试"),
                                  QStringLiteral("warning"));
            });
}

} // namespace orvane
