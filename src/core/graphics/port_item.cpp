/*
 * Makes the port circle and handles its input: it places itself on its node's port rectangle,
 * takes its colours from the canvas theme, starts a wire when an output is pressed or removes
 * every wire of an input when one is pressed, and shows an input's name and parameter type while
 * hovered. Any view drafting a wire from the port, held in _drafting_view, is told to discard that
 * wire when the port changes scene or is destroyed.
 */
#include "core/graphics/port_item.h"

#include "core/graphics/canvas_colors.h"
#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/simple_node_item.h"

#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPen>
#include <QToolTip>
#include <limits>

namespace orvane {

// The ellipse is centred on the item's origin, so the position update_position sets is the port's
// centre, which is why get_center_scene_pos can return scenePos as it is.
PortItem::PortItem(CanvasNode* parent_node, PortKind kind, const QString& port_name, int index,
                   int total)
    : QGraphicsEllipseItem(-PORT_RADIUS, -PORT_RADIUS, 2 * PORT_RADIUS, 2 * PORT_RADIUS),
      parent_node(parent_node), kind(kind), port_name(port_name), index(index), total(total) {
    update_theme();
    setParentItem(parent_node->graphics_item());
    setFlag(QGraphicsItem::ItemIsSelectable, false);
    setZValue(10);
    setAcceptHoverEvents(true);
    // Runs after setParentItem because it reads the node's port rectangle, and setPos is then
    // taken in the node's coordinates.
    update_position();
}

PortItem::~PortItem() {
    if (_drafting_view)
        _drafting_view->discard_draft_wire();
}

QVariant PortItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Only a move to a different scene, including none when the port or its node is taken off,
    // discards the draft; setting the same scene again does not.
    if (change == ItemSceneChange && _drafting_view && value.value<QGraphicsScene*>() != scene())
        _drafting_view->discard_draft_wire();
    return QGraphicsEllipseItem::itemChange(change, value);
}

void PortItem::update_position() {
    const QRectF rect = parent_node->port_rect();
    const qreal h = rect.height();
    // Ports are spread evenly down the side: with 3 ports and a height of 120 the step is 120 / 4
    // = 30, so indexes 0, 1 and 2 sit at 30, 60 and 90 from the top; a total of 0 falls back to
    // the middle.
    const qreal y = total > 0 ? h / (total + 1) * (index + 1) : h / 2;
    const qreal x = is_input() ? 0 : rect.width();
    setPos(rect.left() + x, rect.top() + y);
}

void PortItem::update_theme() {
    setBrush(canvas_color(is_input() ? CanvasColor::INPUT_PORT : CanvasColor::OUTPUT_PORT));
    setPen(QPen(canvas_color(CanvasColor::PORT_BORDER), 1));
}

QRectF PortItem::boundingRect() const {
    // Half the outline lies outside the ellipse's rectangle, so it is added on every side; with
    // the width of 1 set by update_theme that is 0.5.
    const qreal half_pen = pen().widthF() / 2;
    return rect().adjusted(-half_pen, -half_pen, half_pen, half_pen);
}

QPointF PortItem::get_center_scene_pos() const {
    return scenePos();
}

QString PortItem::type_name() const {
    const QGraphicsItem* node_item = parent_node->graphics_item();
    // Loop nodes have fixed port names: the bounds and step are int, the list data is list, and
    // any other port takes any.
    if (node_item->type() == graphics_type::LOOP_NODE) {
        if (port_name == QStringLiteral("最小值") || port_name == QStringLiteral("最大值") ||
            port_name == QStringLiteral("步长"))
            return QStringLiteral("int");
        if (port_name == QStringLiteral("列表数据"))
            return QStringLiteral("list");
        return QStringLiteral("any");
    }
    if (const auto* node = node_cast<SimpleNodeItem>(parent_node)) {
        // A simple node reports the annotation kept in param_types; a port name with no entry
        // there reads as str.
        if (const QString* annotation = node->param_types.find(port_name))
            return *annotation;
        return QStringLiteral("str");
    }
    return QStringLiteral("any");
}

void PortItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (is_output()) {
        // The wire is handed to the scene's first view, and only when that view is a
        // NodeGraphicsView; otherwise the press is just accepted.
        if (QGraphicsScene* s = scene(); s && !s->views().isEmpty())
            if (auto* view = qobject_cast<NodeGraphicsView*>(s->views().first()))
                view->start_connection(this);
    } else if (!connections.isEmpty()) {
        // Iterates a copy, so the loop does not depend on `connections` staying the same while
        // each wire is removed.
        const QList<ConnectionItem*> wires = connections;
        QList<WireRef> removed;
        for (ConnectionItem* wire : wires) {
            removed << wire_ref(wire);
            wire->remove_connection();
        }
        // The references are taken before each wire goes away, so the whole set can be recorded on
        // the scene in one call.
        record_wires(scene(), removed, false);
    }
    // Accepted in every case, so a press on a port never selects or moves its node.
    event->accept();
}

// The accepted press made the port the mouse grabber; the release is accepted too and goes no
// further.
void PortItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    event->accept();
}

void PortItem::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
    // Only inputs show the name and type; hovering an output shows nothing here.
    if (is_input()) {
        const QString text =
            QStringLiteral("输入：") + port_name + QStringLiteral("\n类型：") + type_name();
        // The scene answers the tool-tip event that follows a rest of the pointer with the tip
        // of the item under it, and hides the tip when that item has none: the port carries the
        // same text, so the tip stays. It also stays beyond Qt's usual ten seconds, until the
        // pointer leaves the port.
        setToolTip(text);
        QToolTip::showText(event->screenPos(), text, event->widget(), QRect(),
                           std::numeric_limits<int>::max());
    }
    QGraphicsEllipseItem::hoverEnterEvent(event);
}

void PortItem::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
    // Hiding on leave is what ends the tip opened with the unlimited display time in
    // hoverEnterEvent.
    QToolTip::hideText();
    QGraphicsEllipseItem::hoverLeaveEvent(event);
}

} // namespace orvane
