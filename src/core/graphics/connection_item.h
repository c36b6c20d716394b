#pragma once

#include "core/graphics/graphics_types.h"
#include "utils/themed_item.h"

#include <QGraphicsLineItem>
#include <QPointer>

// A wire: a straight line from an output port to an input port, drawn under the nodes. It
// belongs to the scene; the two ports only list it once it is finished.
namespace orvane {

class NodeGraphicsView;
class PortItem;

class ConnectionItem : public QGraphicsLineItem, public ThemedItem {
public:
    enum { Type = graphics_type::CONNECTION };

    // Does not register the wire with the ports: finalize_connection does.
    explicit ConnectionItem(PortItem* start_port, PortItem* end_port = nullptr);
    ~ConnectionItem() override;

    PortItem* start_port;         // the output port, always set
    PortItem* end_port = nullptr; // the input port; none while the wire is being dragged
    // The view dragging this wire, if any: told when the wire is destroyed (a scene cleared
    // under the drag), so that it forgets the wire.
    QPointer<NodeGraphicsView> _drafting_view;

    void update_theme() override;
    void update_position();
    void set_end_point(const QPointF& scene_point);
    // Sets the end port and lists the wire with the start port, then with the end port.
    void finalize_connection(PortItem* end_port);
    // Unlists the wire from both ports, takes it out of its scene and destroys it: the pointer
    // must not be used afterwards.
    void remove_connection();

    int type() const override { return Type; }
    // The line's box grown by the pen: Qt's own version strokes the line as a path on every
    // call, which the item index and every repaint pay for.
    QRectF boundingRect() const override;
};

// Builds a finished wire between two ports, as loading a graph file or duplicating does: no
// wiring rules are applied. The wire is added to the start port's scene.
ConnectionItem* connect_ports(PortItem* start_port, PortItem* end_port);

} // namespace orvane
