#pragma once

#include <QRectF>

class QGraphicsItem;
class QGraphicsScene;

// The canvas's scene rectangle. It starts as a fixed square around the origin (a fixed
// rectangle spares the scene from re-indexing its items whenever their bounds grow) and grows,
// never shrinks, once something lies past its edge: a node loaded, pasted or dragged out there
// stays reachable by panning and fitting.
namespace orvane {

inline constexpr QRectF CANVAS_START_RECT(-10000, -10000, 20000, 20000);
// Room added beyond whatever made the rectangle grow, so that neighbours do not grow it again.
inline constexpr qreal CANVAS_GROWTH_MARGIN = 2000;

// Grows the scene's rectangle, and that of every view showing it, to hold `rect`. A scene that
// no view shows (a copy made for a run, a file being read) is left alone.
void grow_canvas_to(QGraphicsScene* scene, const QRectF& rect);
// Grows the rectangle of the item's scene to hold the item.
void keep_on_canvas(const QGraphicsItem* item);

} // namespace orvane
