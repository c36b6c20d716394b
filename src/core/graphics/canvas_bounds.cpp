#include "core/graphics/canvas_bounds.h"

#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>

namespace orvane {

void grow_canvas_to(QGraphicsScene* scene, const QRectF& rect) {
    // Only a scene on screen has the fixed rectangle; asking any other scene for its rectangle
    // would make it measure all its items, on every node moved or added.
    if (!scene || rect.isEmpty() || scene->views().isEmpty() || scene->sceneRect().contains(rect))
        return;
    const qreal m = CANVAS_GROWTH_MARGIN;
    const QRectF grown = scene->sceneRect().united(rect.adjusted(-m, -m, m, m));
    scene->setSceneRect(grown);
    for (QGraphicsView* view : scene->views())
        view->setSceneRect(grown);
}

void keep_on_canvas(const QGraphicsItem* item) {
    if (QGraphicsScene* scene = item->scene())
        grow_canvas_to(scene, item->sceneBoundingRect());
}

} // namespace orvane
