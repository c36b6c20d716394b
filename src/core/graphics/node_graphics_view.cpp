#include "core/graphics/node_graphics_view.h"

namespace orvane {

NodeGraphicsView::NodeGraphicsView(QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent) {}

} // namespace orvane
