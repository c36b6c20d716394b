#pragma once

#include <QPointF>
#include <QString>

class QGraphicsItem;
class QGraphicsScene;

// Places a catalogue entry on the canvas: the one path shared by a drop on the view and a
// double-click in the node tree.
namespace orvane {

// How the "已添加..." line separates its text from the name: a drop and a tree double-click
// write a full-width colon, the node-create pop-up an ASCII colon and a blank.
enum class PlacementLine { FullWidthColon, AsciiColon };

// Creates the item for the catalogue entry `name` with its top-left corner at `scene_pos`, adds
// it to the scene, sets up its ports and prints its "已添加..." line. Returns the new item, or
// nullptr when the name is not in the catalogue or names a container this build cannot make.
QGraphicsItem* place_library_node(QGraphicsScene* scene, const QString& name,
                                  const QPointF& scene_pos,
                                  PlacementLine line = PlacementLine::FullWidthColon);

// The separator of that line.
QString placement_separator(PlacementLine line);

// How far down and right a placed node moves from a node that already stands at its spot: the
// earlier node's name and ports stay in sight.
inline constexpr qreal PLACEMENT_STEP = 40;

// `wanted`, or the first point down the diagonal from it, PLACEMENT_STEP at a time, where no
// node (function node, loop or multithread node) has its top-left corner closer than one step
// in both directions.
QPointF free_node_position(const QGraphicsScene* scene, const QPointF& wanted);

} // namespace orvane
