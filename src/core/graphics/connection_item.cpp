/*
 * Keeps a wire's line between the scene centres of its ports and manages how the wire is listed on
 * both ports. A wire can start with only a start port while it is dragged, and set_end_point makes
 * it follow the cursor. It is listed on both ports only in finalize_connection. remove_connection
 * undoes that listing and deletes the wire itself, and connect_ports builds a finished wire in one
 * step.
 */
#include "core/graphics/connection_item.h"

#include "core/graphics/canvas_colors.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/port_item.h"

#include <QGraphicsScene>
#include <QPen>

namespace orvane {

ConnectionItem::ConnectionItem(PortItem* start_port, PortItem* end_port)
    : start_port(start_port), end_port(end_port) {
    // A z value below the containers' 0 draws the wire beneath the nodes.
    setZValue(-1);
    update_theme();
    update_position();
}

ConnectionItem::~ConnectionItem() {
    // The QPointer is null once the view is gone, so a destroyed view is never called.
    if (_drafting_view)
        _drafting_view->_release_draft_wire();
}

void ConnectionItem::update_theme() {
    setPen(QPen(canvas_color(CanvasColor::CONNECTION), 2));
}

void ConnectionItem::update_position() {
    const QPointF start = start_port->get_center_scene_pos();
    // With no end port yet, the line collapses to a point at the start port's centre.
    setLine(QLineF(start, end_port ? end_port->get_center_scene_pos() : start));
}

void ConnectionItem::set_end_point(const QPointF& scene_point) {
    setLine(QLineF(start_port->get_center_scene_pos(), scene_point));
}

QRectF ConnectionItem::boundingRect() const {
    const qreal margin = pen().widthF(); // covers the square caps at either end
    return QRectF(line().p1(), line().p2()).normalized().adjusted(-margin, -margin, margin, margin);
}

void ConnectionItem::finalize_connection(PortItem* port) {
    end_port = port;
    start_port->connections.append(this);
    end_port->connections.append(this);
    update_position();
}

void ConnectionItem::remove_connection() {
    start_port->connections.removeOne(this);
    if (end_port)
        end_port->connections.removeOne(this);
    if (QGraphicsScene* s = scene())
        s->removeItem(this);
    // The wire is taken out of its scene before it is deleted, and it must not be touched
    // afterwards.
    delete this;
}

ConnectionItem* connect_ports(PortItem* start_port, PortItem* end_port) {
    auto* wire = new ConnectionItem(start_port, end_port);
    if (QGraphicsScene* s = start_port->scene())
        s->addItem(wire);
    wire->finalize_connection(end_port);
    return wire;
}

} // namespace orvane
