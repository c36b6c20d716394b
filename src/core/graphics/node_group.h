#pragma once

#include "core/graphics/graphics_types.h"
#include "core/graphics/node_group_link.h"
#include "utils/themed_item.h"

#include <QColor>
#include <QGraphicsRectItem>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>

class QGraphicsProxyWidget;
class QLineEdit;

// A named frame drawn behind a set of nodes (function nodes, loops, multithread nodes). It keeps
// itself fitted around its members, moves them all when dragged by its header, is renamed in
// place through a line edit in its header and saves its members with the wires among them to a
// group file. It owns none of its members and knows them by node id only, so a member deleted
// anywhere simply drops out.
//
// Lifetime: the scene deletes a group that is still on it (QGraphicsScene::clear, the scene's
// destructor). `disband` takes the group off its scene and schedules its deletion through the
// event loop (deleteLater), so it may be called from the group's own handlers, twice, or by a
// caller that still holds the pointer for the rest of its function; nobody else deletes a
// disbanded group.
namespace orvane {

class NodeGroup : public QObject,
                  public QGraphicsRectItem,
                  public NodeGroupLink,
                  public ThemedItem {
public:
    enum { Type = graphics_type::NODE_GROUP };
    static constexpr qreal HEADER_HEIGHT = 28;
    static constexpr qreal PADDING = 15;
    static constexpr qreal MIN_WIDTH = 150;
    static constexpr qreal MIN_HEIGHT = 100;

    explicit NodeGroup(const QList<QGraphicsItem*>& nodes = {},
                       const QString& name = QStringLiteral("组"));
    ~NodeGroup() override;

    int type() const override { return Type; }

    QString group_name() const { return _group_name; }
    void set_group_name(const QString& name);

    // The members that still exist, in no particular order.
    QList<QGraphicsItem*> nodes() const;
    // A node that belongs to another group leaves it first; items that are not nodes are ignored.
    void add_node(QGraphicsItem* node);
    // The group disbands when its last member leaves.
    void remove_node(QGraphicsItem* node) override;
    bool contains_node(QGraphicsItem* node) const;
    // Whether a scene point lies in the header strip (0, 0, width, 28).
    bool is_in_header(const QPointF& scene_pos) const;

    void disband() override;
    // Asks for a file and writes the group file there.
    void save_group_to_json();
    // Writes the group file (2-space indent, atomically) and prints where it went; on failure
    // prints the reason, which also goes to `error`.
    bool save_group_to_file(const QString& path, QString* error = nullptr);
    // Focuses the name field with its whole text selected.
    void start_rename();
    bool is_editing_name() const;

    QGraphicsItem* group_item() override { return this; }
    bool is_header_dragging() const override { return _header_dragging; }
    void on_node_moved(QGraphicsItem* node) override;
    void update_theme() override;

    QRectF header_rect() const { return _header_rect; }
    QGraphicsProxyWidget* name_proxy() const { return _name_proxy; }
    QLineEdit* name_field() const { return _name_field; }
    QColor background_color() const { return _background; }
    QColor border_color() const { return _border; }
    QColor header_color() const { return _header; }
    QColor header_text_color() const { return _header_text; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;
    QRectF boundingRect() const override;
    QPainterPath shape() const override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _build_name_field();
    void _lay_out_name_field();
    void _update_bounds();
    void _end_header_drag();
    // Lets go of every member: no member names this group any more.
    void _release_members();

    QList<qint64> _node_ids;
    QString _group_name;
    QRectF _header_rect;
    bool _updating_bounds = false;
    bool _disbanded = false;

    bool _header_dragging = false;
    std::optional<QPointF> _drag_start_scene_pos;
    std::optional<QPointF> _initial_group_pos;
    QHash<qint64, QPointF> _initial_node_positions;

    QGraphicsProxyWidget* _name_proxy = nullptr;
    QLineEdit* _name_field = nullptr;
    QColor _background, _border, _header, _header_text;
};

} // namespace orvane
