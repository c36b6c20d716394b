// The main window's view of what lies on the canvas.
#include "core/graphics/canvas_node.h"
#include "core/graphics/simple_node_item.h"
#include "ui/main_window/orvane_window.h"

namespace orvane {

QList<SimpleNodeItem*> OrvaneWindow::get_all_nodes() const {
    return get_function_nodes(scene);
}

} // namespace orvane
