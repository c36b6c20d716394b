/*
 * Draws and runs the shared body of the loop and multithread containers. Construction has two
 * stages. The base constructor sets the geometry, the flags and the name editor, whose callback
 * records each rename as an undoable node edit. The subclass then calls _finish_construction for
 * colours, theme tracking and ports, because _header_fill is pure virtual and cannot be called
 * while the base is being built. Colours are cached by update_theme and read again on selection
 * and theme changes. Mouse events go first to the joint-drag helpers and fall back to Qt's
 * handling when the helpers decline.
 */
#include "core/graphics/container_node_item.h"

#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_fonts.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/container_name_editor.h"
#include "core/graphics/node_group_link.h"
#include "core/graphics/port_item.h"
#include "utils/theme_manager.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>

namespace orvane {

namespace {

QColor theme_color(const QString& key) {
    // _parse_color is given black as the fallback for the theme value.
    return _parse_color(theme_manager().get_color(key), QColor(Qt::black));
}

} // namespace

ContainerNodeItem::ContainerNodeItem(const QString& name, qreal width, qreal height,
                                     qreal max_name_width, qreal x, qreal y)
    : QGraphicsRectItem(0, 0, width, height), _name(name), _max_name_width(max_name_width) {
    setPos(x, y);
    setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable |
             QGraphicsItem::ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    setZValue(0);
    _name_editor = new ContainerNameEditor(name, this, [this](const QString& edited) {
        // An unchanged name makes no undo step, which also filters out the repeat report sent when
        // the editor loses focus.
        if (edited == _name)
            return;
        // The state is taken before _name changes, so that the recorded edit can restore it.
        const ParamValue before = node_state(this);
        _name = edited;
        record_node_edit(this, before, QStringLiteral("name"), QStringLiteral("重命名"));
    });
    _lay_out_name();
}

void ContainerNodeItem::_finish_construction(const QStringList& inputs,
                                             const QStringList& outputs) {
    update_theme();
    // The editor is the QObject that lives exactly as long as this item.
    _theme_connection = QObject::connect(&theme_manager(), &ThemeManager::theme_changed,
                                         _name_editor, [this] { update_theme(); });
    _make_ports(inputs, outputs);
}

ContainerNodeItem::~ContainerNodeItem() {
    QObject::disconnect(_theme_connection);
}

bool ContainerNodeItem::is_in_header(const QPointF& scene_point) const {
    return QRectF(0, 0, rect().width(), HEADER_HEIGHT).contains(mapFromScene(scene_point));
}

void ContainerNodeItem::update_theme() {
    const bool selected = isSelected();
    // Selection picks both the fill and the outline key, so update_theme must run after every
    // selection change.
    _fill = theme_color(selected ? QStringLiteral("node_bg_selected") : QStringLiteral("node_bg"));
    // The selection outline takes the rubber band's colour, which stands out on both canvases.
    _outline = theme_color(selected ? QStringLiteral("selection") : QStringLiteral("node_border"));
    _header = _header_fill();
    _text = theme_color(QStringLiteral("node_text"));
    _name_editor->setDefaultTextColor(_text);
    update();
}

void ContainerNodeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF r = rect();
    // Example: a selected item's 3-wide pen is inset by 1.5 on each side, so a 200 × 100 rectangle
    // is stroked at (1.5, 1.5, 197, 97).
    const qreal pen_width = isSelected() ? 3 : 1;
    // The outline is drawn just inside the rectangle, which is also the bounding rectangle, so
    // that moving the item leaves no traces.
    const QRectF outline_rect =
        r.adjusted(pen_width / 2, pen_width / 2, -pen_width / 2, -pen_width / 2);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(_outline, pen_width));
    painter->setBrush(_fill);
    painter->drawRoundedRect(outline_rect, CORNER_RADIUS, CORNER_RADIUS);

    // The header is filled over the body without a pen. The outline is then stroked a second time
    // so that the header does not cover it.
    painter->setPen(Qt::NoPen);
    painter->setBrush(_header);
    painter->drawRoundedRect(QRectF(0, 0, r.width(), HEADER_HEIGHT), CORNER_RADIUS, CORNER_RADIUS);

    painter->setPen(QPen(_outline, pen_width));
    painter->setBrush(Qt::NoBrush);
    painter->drawRoundedRect(outline_rect, CORNER_RADIUS, CORNER_RADIUS);
}

QRectF ContainerNodeItem::boundingRect() const {
    // The bounding rectangle is exactly rect(), which is why paint insets the outline.
    return rect();
}

QPainterPath ContainerNodeItem::shape() const {
    QPainterPath path;
    path.addRoundedRect(rect(), CORNER_RADIUS, CORNER_RADIUS);
    return path;
}

void ContainerNodeItem::_make_ports(const QStringList& inputs, const QStringList& outputs) {
    for (int i = 0; i < inputs.size(); ++i)
        input_ports << new PortItem(this, PortKind::Input, inputs.at(i), i, int(inputs.size()));
    for (int i = 0; i < outputs.size(); ++i)
        output_ports << new PortItem(this, PortKind::Output, outputs.at(i), i, int(outputs.size()));
}

void ContainerNodeItem::_set_name(const QString& name) {
    _name = name;
    _name_editor->set_name_text(name);
}

void ContainerNodeItem::lay_out_text() {
    _name_editor->setFont(container_name_font());
    _lay_out_name();
}

void ContainerNodeItem::_lay_out_name() {
    // The editor is centred on the current width, so after a resize the name moves only when this
    // runs again.
    _name_editor->lay_out(rect().width(), _max_name_width);
}

QVariant ContainerNodeItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // A selection change swaps the colours and the pen width, then update_wire_positions runs.
    if (change == ItemSelectedHasChanged) {
        update_theme();
        update_wire_positions();
    }
    // _follow_item_change sees every change, ahead of the base class's handling.
    _follow_item_change(change);
    return QGraphicsRectItem::itemChange(change, value);
}

void ContainerNodeItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // Qt's default press, and with it the plain move, runs only when the joint-drag helper does
    // not take the event.
    if (!_joint_drag_press(event))
        QGraphicsRectItem::mousePressEvent(event);
}

void ContainerNodeItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!_joint_drag_move(event))
        QGraphicsRectItem::mouseMoveEvent(event);
}

void ContainerNodeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (!_joint_drag_release(event))
        QGraphicsRectItem::mouseReleaseEvent(event);
}

void ContainerNodeItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
    // A left double-click in the header starts editing the name; anywhere else, the base handler
    // runs.
    if (event->button() == Qt::LeftButton && is_in_header(event->scenePos())) {
        _name_editor->start_editing();
        event->accept();
        return;
    }
    QGraphicsRectItem::mouseDoubleClickEvent(event);
}

} // namespace orvane
