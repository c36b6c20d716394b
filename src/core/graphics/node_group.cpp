/*
 * Keeps a frame item fitted around nodes that it knows only by id, looking each one up through
 * CanvasNode::find whenever it needs them. add_node and remove_node keep _node_ids and each node's
 * _parent_group back-link in step, then refit the frame through _update_bounds. A header drag
 * takes a snapshot of the group and member positions on press, moves everything by the mouse delta
 * on move, and clears the snapshot on release. The name sits in a line edit hosted by a proxy that
 * ignores the mouse until start_rename turns it on; losing focus turns it off again.
 */
#include "core/graphics/node_group.h"

#include "config/file_io.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/group_commands.h"
#include "core/graphics/group_file.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"
#include "values/json_writer.h"

#include <QEvent>
#include <QFileDialog>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <algorithm>

namespace orvane {

namespace {

// The 20-high field sits centred in the 28-high header, 4 below its top.
constexpr qreal NAME_FIELD_HEIGHT = 20;
constexpr qreal NAME_FIELD_MAX_WIDTH = 150;

QColor theme_color(const QString& key) {
    // A theme value that cannot be parsed falls back to black.
    return _parse_color(theme_manager().get_color(key), QColor(Qt::black));
}

// The name field's proxy takes no room under the mouse until editing starts: a press on the
// name drags the group by its header like a press next to it, and a double-click reaches the
// group, which starts the editing.
class NameFieldProxy : public QGraphicsProxyWidget {
public:
    using QGraphicsProxyWidget::QGraphicsProxyWidget;

    void set_editing(bool editing) {
        // The shape depends on the accepted buttons, so the scene is told about the geometry
        // change before they switch.
        prepareGeometryChange();
        setAcceptedMouseButtons(editing ? Qt::LeftButton : Qt::NoButton);
    }

    QPainterPath shape() const override {
        // An empty shape while not editing lets presses and double-clicks fall through to the
        // group.
        return acceptedMouseButtons() == Qt::NoButton ? QPainterPath()
                                                      : QGraphicsProxyWidget::shape();
    }
    bool contains(const QPointF& point) const override {
        return acceptedMouseButtons() != Qt::NoButton && QGraphicsProxyWidget::contains(point);
    }
};

void set_name_editing(QGraphicsProxyWidget* proxy, bool editing) {
    // The static_cast holds because _build_name_field always creates the proxy as a
    // NameFieldProxy.
    static_cast<NameFieldProxy*>(proxy)->set_editing(editing);
}

} // namespace

NodeGroup::NodeGroup(const QList<QGraphicsItem*>& nodes, const QString& name)
    : QGraphicsRectItem(0, 0, MIN_WIDTH, MIN_HEIGHT), _group_name(name) {
    // Geometry-change notices are turned on for this item.
    setFlags(QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemSendsGeometryChanges);
    setAcceptHoverEvents(true);
    // At z -10 the frame is drawn below items with a higher z, such as those left at the default
    // 0.
    setZValue(-10);
    // The name field must exist before add_node, since add_node refits and the refit lays out the
    // field.
    _build_name_field();
    for (QGraphicsItem* node : nodes)
        add_node(node);
    update_theme();
    QObject::connect(&theme_manager(), &ThemeManager::theme_changed, this,
                     [this] { update_theme(); });
}

NodeGroup::~NodeGroup() {
    // Clears every live member's back-link, so no node keeps pointing at a deleted group.
    _release_members();
}

void NodeGroup::_build_name_field() {
    _name_field = new QLineEdit(_group_name);
    _name_field->setAlignment(Qt::AlignCenter);
    _name_field->setAttribute(Qt::WA_TranslucentBackground);
    _name_field->setAttribute(Qt::WA_InputMethodEnabled);
    _name_field->setFrame(false);
    _name_field->setFocusPolicy(Qt::StrongFocus);
    _name_field->installEventFilter(this);
    // Runs on every text change, including the setText in set_group_name; std::exchange stores the
    // new name and hands the old one to record_group_rename.
    QObject::connect(_name_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString before = std::exchange(_group_name, text);
        record_group_rename(this, before);
    });
    // Return drops focus, which ends editing through the FocusOut branch of eventFilter.
    QObject::connect(_name_field, &QLineEdit::returnPressed, this,
                     [this] { _name_proxy->clearFocus(); });

    _name_proxy = new NameFieldProxy(this);
    _name_proxy->setWidget(_name_field);
    _name_proxy->setFlag(QGraphicsItem::ItemIsSelectable, false);
    _name_proxy->setFlag(QGraphicsItem::ItemIsFocusable, true);
    // The field starts out not editing, so it takes no mouse input.
    _name_proxy->setAcceptedMouseButtons(Qt::NoButton);
    _lay_out_name_field();
}

void NodeGroup::_lay_out_name_field() {
    // For a 150-wide frame the field is min(130, 150) = 130 wide at x 10; for a 300-wide frame it
    // is 150 wide at x 75.
    const qreal width = std::min(rect().width() - 20, NAME_FIELD_MAX_WIDTH);
    _name_field->setFixedSize(int(width), int(NAME_FIELD_HEIGHT));
    _name_proxy->setPos((rect().width() - width) / 2, (HEADER_HEIGHT - NAME_FIELD_HEIGHT) / 2);
}

bool NodeGroup::eventFilter(QObject* watched, QEvent* event) {
    // The name is synced and mouse input switched off again; the event still goes on to the line
    // edit.
    if (watched == _name_field && event->type() == QEvent::FocusOut) {
        _group_name = _name_field->text();
        set_name_editing(_name_proxy, false);
    }
    return QObject::eventFilter(watched, event);
}

void NodeGroup::set_group_name(const QString& name) {
    _group_name = name;
    _name_field->setText(name);
}

QList<QGraphicsItem*> NodeGroup::nodes() const {
    QList<QGraphicsItem*> members;
    // Ids whose node no longer exists are skipped, so the list can be shorter than _node_ids.
    for (qint64 id : _node_ids)
        if (CanvasNode* node = CanvasNode::find(id))
            members << node->graphics_item();
    return members;
}

void NodeGroup::add_node(QGraphicsItem* item) {
    CanvasNode* node = as_canvas_node(item);
    // A disbanded group accepts no members, and a repeated id is ignored.
    if (!node || _disbanded || _node_ids.contains(node->node_id))
        return;
    if (node->_parent_group && node->_parent_group != this)
        node->_parent_group->remove_node(item);
    _node_ids << node->node_id;
    node->_parent_group = this;
    _update_bounds();
}

void NodeGroup::remove_node(QGraphicsItem* item) {
    CanvasNode* node = as_canvas_node(item);
    // An id that is not listed changes nothing.
    if (!node || !_node_ids.removeOne(node->node_id))
        return;
    if (node->_parent_group == this)
        node->_parent_group = nullptr;
    node->_in_group_drag = false;
    _initial_node_positions.remove(node->node_id);
    // Emptiness counts live members only, so stale ids of deleted nodes cannot keep the group
    // alive.
    if (nodes().isEmpty())
        disband();
    else
        _update_bounds();
}

bool NodeGroup::contains_node(QGraphicsItem* item) const {
    const CanvasNode* node = as_canvas_node(item);
    return node && _node_ids.contains(node->node_id);
}

bool NodeGroup::is_in_header(const QPointF& scene_pos) const {
    return _header_rect.contains(mapFromScene(scene_pos));
}

bool NodeGroup::is_editing_name() const {
    // Editing means the line edit has focus.
    return _name_field->hasFocus();
}

void NodeGroup::on_node_moved(QGraphicsItem* node) {
    // The header drag moves every member and refits once at the end.
    if (!_header_dragging && contains_node(node))
        _update_bounds();
}

void NodeGroup::_release_members() {
    for (qint64 id : std::as_const(_node_ids)) {
        if (CanvasNode* node = CanvasNode::find(id)) {
            if (node->_parent_group == this)
                node->_parent_group = nullptr;
            node->_in_group_drag = false;
        }
    }
    _node_ids.clear();
}

void NodeGroup::disband() {
    // _disbanded makes repeated calls do nothing. The drag is ended before the members are
    // released, so every _in_group_drag flag gets cleared, and the item leaves the scene before
    // its deferred deletion.
    if (_disbanded)
        return;
    _disbanded = true;
    _end_header_drag();
    _release_members();
    if (QGraphicsScene* s = scene())
        s->removeItem(this);
    print(QStringLiteral("组 '%1' 已解散").arg(shown_name(_group_name)));
    deleteLater();
}

void NodeGroup::_update_bounds() {
    // The flag stops nested refits while one is running.
    if (_updating_bounds)
        return;
    _updating_bounds = true;
    QRectF united;
    bool any = false;
    for (QGraphicsItem* member : nodes()) {
        // Members that are off every scene do not count toward the frame.
        if (!member->scene())
            continue;
        united = any ? united.united(member->sceneBoundingRect()) : member->sceneBoundingRect();
        any = true;
    }
    prepareGeometryChange();
    if (!any) {
        // With no members the rect falls back to the minimum, while the position and _header_rect
        // keep their old values.
        setRect(0, 0, MIN_WIDTH, MIN_HEIGHT);
    } else {
        // Example: members spanning 200×80 at (100, 50) give width max(230, 150) = 230, height
        // max(80 + 30 + 28, 100) = 138, and position (85, 7).
        const qreal width = std::max(united.width() + 2 * PADDING, MIN_WIDTH);
        const qreal height = std::max(united.height() + 2 * PADDING + HEADER_HEIGHT, MIN_HEIGHT);
        setPos(united.left() - PADDING, united.top() - PADDING - HEADER_HEIGHT);
        setRect(0, 0, width, height);
        _header_rect = QRectF(0, 0, width, HEADER_HEIGHT);
    }
    _lay_out_name_field();
    _updating_bounds = false;
}

void NodeGroup::update_theme() {
    _background = theme_color(QStringLiteral("group_bg"));
    _border = theme_color(QStringLiteral("group_border"));
    _header = theme_color(QStringLiteral("group_header_bg"));
    _header_text = theme_color(QStringLiteral("group_header_text"));
    // The text colour goes into the style sheet as #AARRGGBB, so the theme's alpha is kept.
    _name_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; "
                                              "border: none; font-weight: bold; "
                                              "font-size: 12px; padding: 2px; }\n"
                                              "QLineEdit:focus { background: rgba(255, 255, "
                                              "255, 30); border-radius: 3px; }")
                                   .arg(_header_text.name(QColor::HexArgb)));
    update();
}

void NodeGroup::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    const QRectF r = rect();
    painter->setPen(Qt::NoPen);
    painter->setBrush(_background);
    painter->drawRect(r);
    painter->setBrush(_header);
    painter->drawRect(QRectF(0, 0, r.width(), HEADER_HEIGHT));

    const bool selected = isSelected();
    const qreal pen_width = selected ? 2 : 1;
    // Drawn just inside the rectangle, which is also the bounding rectangle, so that a moving
    // group leaves no traces.
    painter->setPen(QPen(_border, pen_width, selected ? Qt::DashLine : Qt::SolidLine, Qt::SquareCap,
                         Qt::MiterJoin));
    painter->setBrush(Qt::NoBrush);
    // Inset by half the pen width (1 for the 2-wide selected pen), so the stroke stays inside the
    // bounding rectangle.
    painter->drawRect(r.adjusted(pen_width / 2, pen_width / 2, -pen_width / 2, -pen_width / 2));
}

QRectF NodeGroup::boundingRect() const {
    return rect();
}

QPainterPath NodeGroup::shape() const {
    QPainterPath path;
    path.addRect(rect());
    return path;
}

QVariant NodeGroup::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Repaints on selection change, so the border switches between dashed and solid.
    if (change == ItemSelectedHasChanged)
        update();
    return QGraphicsRectItem::itemChange(change, value);
}

void NodeGroup::start_rename() {
    // Mouse input is turned on before focus is given, so clicks can reach the field while the name
    // is being edited.
    set_name_editing(_name_proxy, true);
    _name_proxy->setFocus(Qt::MouseFocusReason);
    _name_field->setFocus(Qt::MouseFocusReason);
    _name_field->selectAll();
    print(QStringLiteral("重命名组: ") + shown_name(_group_name));
}

void NodeGroup::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() == Qt::LeftButton && is_in_header(event->scenePos())) {
        // Only a double-click on the field itself starts renaming; elsewhere in the header it is
        // consumed without effect.
        if (_name_proxy->geometry().contains(mapFromScene(event->scenePos())))
            start_rename();
        event->accept();
        return;
    }
    QGraphicsRectItem::mouseDoubleClickEvent(event);
}

void NodeGroup::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !is_in_header(event->scenePos())) {
        QGraphicsRectItem::mousePressEvent(event);
        return;
    }
    // A header press while editing only ends the editing, through the focus loss; it starts no
    // drag.
    if (is_editing_name()) {
        _name_proxy->clearFocus();
        event->accept();
        return;
    }
    _header_dragging = true;
    _drag_start_scene_pos = event->scenePos();
    _initial_group_pos = pos();
    _initial_node_positions.clear();
    // Members that no longer exist get no snapshot and are left out of the drag.
    for (qint64 id : std::as_const(_node_ids)) {
        if (CanvasNode* node = CanvasNode::find(id)) {
            _initial_node_positions.insert(id, node->graphics_item()->pos());
            node->_in_group_drag = true;
        }
    }
    // The selection is cleared, so the group ends up as the only selected item.
    if (QGraphicsScene* s = scene())
        s->clearSelection();
    setSelected(true);
    event->accept();
}

void NodeGroup::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!_header_dragging || !(event->buttons() & Qt::LeftButton) || !_drag_start_scene_pos) {
        QGraphicsRectItem::mouseMoveEvent(event);
        return;
    }
    // The delta is always measured from the press point and applied to the snapshots: a press at
    // (100, 100) with the mouse now at (130, 90) moves everything by (30, −10) from its starting
    // place, so no error builds up.
    const QPointF delta = event->scenePos() - *_drag_start_scene_pos;
    if (!delta.isNull()) {
        setPos(*_initial_group_pos + delta);
        for (auto it = _initial_node_positions.cbegin(); it != _initial_node_positions.cend();
             ++it) {
            CanvasNode* node = CanvasNode::find(it.key());
            if (!node || node->graphics_item()->scene() != scene())
                continue;
            // The member redraws its wires itself when it moves.
            node->graphics_item()->setPos(it.value() + delta);
        }
        // The frame is refitted after every step of the drag.
        _update_bounds();
    }
    event->accept();
}

void NodeGroup::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (!_header_dragging) {
        QGraphicsRectItem::mouseReleaseEvent(event);
        return;
    }
    _end_header_drag();
    event->accept();
}

void NodeGroup::_end_header_drag() {
    // Clears the drag state and every member's _in_group_drag; this is safe to call when no drag
    // is running.
    _header_dragging = false;
    _drag_start_scene_pos.reset();
    _initial_group_pos.reset();
    _initial_node_positions.clear();
    for (qint64 id : std::as_const(_node_ids))
        if (CanvasNode* node = CanvasNode::find(id))
            node->_in_group_drag = false;
}

void NodeGroup::save_group_to_json() {
    const QString path = QFileDialog::getSaveFileName(nullptr, QStringLiteral("组保存为JSON"),
                                                      _group_name + QStringLiteral(".json"),
                                                      QStringLiteral("JSON 文件 (*.json)"));
    // A cancelled dialog gives an empty path, and nothing is written.
    if (path.isEmpty())
        return;
    QString error;
    if (!save_group_to_file(path, &error))
        QMessageBox::critical(nullptr, QStringLiteral("保存失败"),
                              QStringLiteral("保存组文件时出错:\n") + error);
}

bool NodeGroup::save_group_to_file(const QString& path, QString* error) {
    const QList<QGraphicsItem*> members = nodes();
    QStringList left_out;
    const ParamValue document = build_group_document(_group_name, members, scene(), &left_out);
    // A file that lacks part of the group is never reported as the group saved.
    QString reason;
    // An empty group, or members the document could not hold, fail before anything is written.
    if (members.isEmpty())
        reason = QStringLiteral("组中没有节点");
    else if (!left_out.isEmpty())
        reason = QStringLiteral("以下成员无法写入组文件: %1").arg(left_out.join(QStringLiteral("、")));
    if (reason.isEmpty()) {
        const std::string text = write_json(document, 2);
        // A failed write that reports no reason uses the path itself as the reason.
        if (!write_file_atomically(path, QByteArrayView(text), &reason) && reason.isEmpty())
            reason = path;
    }
    if (!reason.isEmpty()) {
        print(QStringLiteral("保存组失败: ") + reason);
        if (error)
            *error = reason;
        return false;
    }
    print(QStringLiteral("组 '%1' 已保存到: %2").arg(shown_name(_group_name), path));
    return true;
}

} // namespace orvane
