#pragma once

#include "core/graphics/canvas_node.h"

#include <QColor>
#include <QGraphicsRectItem>
#include <QHash>
#include <QMetaObject>
#include <QStringList>
#include <optional>

// What the loop and multithread containers share on the canvas: a rounded box with a tinted
// header holding the editable name, configuration inputs on the left and the "迭代值" and
// "汇总结果" outputs on the right, theme colours, and the joint drag of a selected group.
namespace orvane {

class ContainerNameEditor;
class NodeGroupLink;

class ContainerNodeItem : public QGraphicsRectItem, public CanvasNode {
public:
    static constexpr qreal HEADER_HEIGHT = 35;
    static constexpr qreal CORNER_RADIUS = 5;

    ~ContainerNodeItem() override;

    ContainerNameEditor* name_editor() const { return _name_editor; }
    // Whether a scene point lies in the header (0, 0, width, 35) of the item.
    bool is_in_header(const QPointF& scene_point) const;

    // Re-reads the colours (selected or not) and schedules a repaint.
    void update_theme() override;
    // Takes the canvas font size again: the name's font and layout, and the container's size
    // around its members.
    virtual void lay_out_text();
    // The colours as last read by update_theme.
    QColor fill_color() const { return _fill; }
    QColor outline_color() const { return _outline; }
    QColor header_color() const { return _header; }
    QColor text_color() const { return _text; }

    QGraphicsItem* graphics_item() override { return this; }
    QRectF port_rect() const override { return rect(); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    QRectF boundingRect() const override;
    QPainterPath shape() const override;

protected:
    // Sets the name, the rectangle (0, 0, width, height) and the position and builds the name
    // editor (at most `max_name_width` wide). The subclass sets its own fields and then calls
    // _finish_construction.
    ContainerNodeItem(const QString& name, qreal width, qreal height, qreal max_name_width, qreal x,
                      qreal y);
    // Takes the colours, starts following theme changes and makes the ports.
    void _finish_construction(const QStringList& inputs, const QStringList& outputs);

    // The header tint for the current theme, alpha included.
    virtual QColor _header_fill() const = 0;

    // The name shown in the header; the editor writes every change into it.
    QString _name;
    void _set_name(const QString& name);
    // Lays the name editor out on the current rectangle.
    void _lay_out_name();

    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

private:

    void _make_ports(const QStringList& inputs, const QStringList& outputs);

    ContainerNameEditor* _name_editor = nullptr;
    qreal _max_name_width;
    QMetaObject::Connection _theme_connection;
    QColor _fill, _outline, _header, _text;
};

} // namespace orvane
