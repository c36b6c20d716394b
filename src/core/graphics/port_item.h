#pragma once

#include "core/graphics/graphics_types.h"
#include "utils/themed_item.h"

#include <QGraphicsEllipseItem>
#include <QList>
#include <QPointer>
#include <QString>

// A port: the small circle on a node's edge through which a value enters (input, left edge) or
// leaves (output, right edge). A child item of its node; it lists the finished wires that touch
// it but does not own them (wires belong to the scene).
namespace orvane {

class CanvasNode;
class ConnectionItem;

enum class PortKind { Input, Output };
class NodeGraphicsView;

class PortItem : public QGraphicsEllipseItem, public ThemedItem {
public:
    enum { Type = graphics_type::PORT };
    static constexpr qreal PORT_RADIUS = 6;

    PortItem(CanvasNode* parent_node, PortKind kind, const QString& port_name, int index,
             int total);
    ~PortItem() override;

    CanvasNode* parent_node; // not owned
    PortKind kind;
    QString port_name;                  // unique among the ports of one side of one node
    int index;                          // place among the ports of its side, from 0
    int total;                          // number of ports on its side
    QList<ConnectionItem*> connections; // finished wires, in the order they were made
    // The view dragging a wire out of this port, if any: it discards that wire when the port
    // leaves the canvas (its node deleted, or taken off by an undo that keeps it for a redo) or
    // is destroyed, so the view never finishes a wire from a node that is not on the canvas.
    QPointer<NodeGraphicsView> _drafting_view;

    bool is_input() const { return kind == PortKind::Input; }
    bool is_output() const { return kind == PortKind::Output; }

    void update_position();
    void update_theme() override;
    QPointF get_center_scene_pos() const;
    // The parameter type shown in an input port's tooltip ("int", "list", "str", "any" ...).
    QString type_name() const;

    int type() const override { return Type; }
    // The circle grown by half the outline, without stroking a path for it.
    QRectF boundingRect() const override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
};

} // namespace orvane
