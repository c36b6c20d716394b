/*
 * The canvas view turns drops, wheel, mouse and key events into node placement, zoom, panning,
 * wire drafting, rubber-band selection and editing commands on the scene it shows. A left press is
 * routed by the item under the cursor: ports and groups go to Qt's own handling first, Ctrl
 * toggles a node's selection, empty canvas starts the view's own rubber band, and nodes get Qt's
 * drag. The matching release ends the wire or the band, snaps dragged nodes and closes the move
 * record. Press, move and release share state through _panning, _selecting with
 * _selection_rect_item, temp_connection with start_port, and _drag_start_positions. A framing
 * request waits in _pending_framing until the view is visible, and any wheel turn or press drops
 * it.
 */
#include "core/graphics/node_graphics_view.h"

#include "core/graphics/canvas_bounds.h"
#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/graphics_types.h"
#include "core/graphics/node_factory.h"
#include "core/graphics/node_group.h"
#include "core/graphics/node_group_link.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsTextItem>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPen>
#include <QPlainTextEdit>
#include <QFontMetrics>
#include <QPushButton>
#include <QSet>
#include <QTextEdit>
#include <QVarLengthArray>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace orvane {

// Builds the band from the "selection" colour as a one-pixel dashed pen; when _parse_color gives
// an invalid colour for "selection_fill", the raw string is tried again as a colour name.
SelectionRectItem::SelectionRectItem(NodeGraphicsView* view) : _view(view) {
    ThemeManager& theme = theme_manager();
    setPen(QPen(theme.get_qcolor(QStringLiteral("selection")), 1, Qt::DashLine));
    const QString fill = theme.get_color(QStringLiteral("selection_fill"));
    QColor fill_color = _parse_color(fill, QColor());
    if (!fill_color.isValid())
        fill_color = QColor(fill); // a colour name
    setBrush(fill_color);
    // The high Z value draws the band over items with a lower Z value.
    setZValue(1000);
}

// Clears the view's pointer only while it still points here, so a band destroyed by something else
// (a scene clear) does not leave _end_rubber_band deleting it a second time; the QPointer is null
// once the view itself is gone.
SelectionRectItem::~SelectionRectItem() {
    if (_view && _view->_selection_rect_item == this)
        _view->_selection_rect_item = nullptr;
}

int SelectionRectItem::type() const {
    return graphics_type::SELECTION_RECT;
}

namespace {

// Only text drags whose text is a key of the local node library count; every other drag or drop is
// refused.
bool is_catalogue_name(const QMimeData* mime) {
    return mime && mime->hasText() && node_catalogue().LOCAL_NODE_LIBRARY.contains(mime->text());
}

QString button_style(const QString& background_key, const QString& hover_key) {
    const ThemeManager& theme = theme_manager();
    return QStringLiteral("QPushButton { background-color: %1; color: white; border: none; "
                          "border-radius: 4px; font-weight: bold; }"
                          "QPushButton:hover { background-color: %2; }")
        .arg(theme.get_color(background_key), theme.get_color(hover_key));
}

} // namespace

NodeGraphicsView::NodeGraphicsView(QGraphicsScene* scene, QWidget* parent)
    : QGraphicsView(scene, parent) {
    // With no anchor, scale and translate leave the view's position alone, so wheelEvent and the
    // middle-button pan do all the anchoring themselves.
    setTransformationAnchor(QGraphicsView::NoAnchor);
    setResizeAnchor(QGraphicsView::NoAnchor);
    setRenderHint(QPainter::Antialiasing);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSceneRect(CANVAS_START_RECT);
    // The scene gets the same rectangle: without one it recomputes the bounding rectangle of
    // all its items and rebuilds its item index whenever that grows, which costs more than
    // everything else on a large canvas. It grows only when a node lies past its edge.
    if (scene) {
        // Takes the union, so a scene that is already larger keeps its size; the view then adopts
        // that same rectangle so the two agree.
        scene->setSceneRect(scene->sceneRect().united(sceneRect()));
        setSceneRect(scene->sceneRect());
    }
    setAcceptDrops(true);
    setDragMode(QGraphicsView::NoDrag);

    // The buttons are child widgets floating over the viewport; _place_buttons pins them to the
    // top right on every resize and font change.
    fit_btn = new QPushButton(QStringLiteral("自适应"), this);
    connect(fit_btn, &QPushButton::clicked, this, &NodeGraphicsView::fit_all_nodes);
    clear_btn = new QPushButton(QStringLiteral("清空画布"), this);
    connect(clear_btn, &QPushButton::clicked, this, &NodeGraphicsView::clear_all_nodes);
    update_theme();
    _place_buttons();
}

// Removes any dragged wire and band first, so neither the start port nor the band is left pointing
// back at a destroyed view.
NodeGraphicsView::~NodeGraphicsView() {
    discard_draft_wire();
    if (_selection_rect_item)
        _end_rubber_band();
}

void NodeGraphicsView::update_theme() {
    _apply_button_styles();
    // The grid is the canvas colour moved a sixth of the way to the theme's text colour:
    // readable on either canvas, never in the way, and opaque, so drawing it blends nothing.
    const QColor text = theme_manager().get_qcolor(QStringLiteral("text_primary"));
    const QColor canvas = theme_manager().get_qcolor(QStringLiteral("canvas_bg"));
    // Integer mix of 16 percent toward the text colour: a canvas channel of 30 with a text channel
    // of 230 gives 30 + 200 * 16 / 100 = 62.
    const auto mix = [](int from, int to) { return from + (to - from) * 16 / 100; };
    _grid_color = QColor(mix(canvas.red(), text.red()), mix(canvas.green(), text.green()),
                         mix(canvas.blue(), text.blue()));
    // Cached background content is reset so the old grid colour is not reused from the cache.
    if (_grid_enabled)
        resetCachedContent(), viewport()->update();
}

void NodeGraphicsView::set_zoom_factor(qreal factor) {
    // A factor of 1 would not zoom, and one below 1 would make wheelEvent zoom out on an upward
    // turn, since it uses the factor and its inverse.
    if (factor > 1)
        _zoom_factor = factor;
}

void NodeGraphicsView::set_grid(bool enabled, int size) {
    // A size of zero or less keeps the old size, so snapped never divides by zero and the grid
    // loops in drawBackground always advance.
    if (size > 0)
        _grid_size = size;
    _grid_enabled = enabled;
    resetCachedContent();
    viewport()->update();
}

QPointF NodeGraphicsView::snapped(const QPointF& point) const {
    const qreal size = _grid_size;
    // Rounds each coordinate to the nearest multiple of the grid size: with size 20, (37, 51)
    // gives 1.85 → 2 and 2.55 → 3, so (40, 60).
    return {std::round(point.x() / size) * size, std::round(point.y() / size) * size};
}

void NodeGraphicsView::drawBackground(QPainter* painter, const QRectF& rect) {
    QGraphicsView::drawBackground(painter, rect);
    if (!_grid_enabled)
        return;
    // Only the exposed part is drawn, and nothing at zoom levels where the lines would run
    // together; the lines are cosmetic, one pixel wide at any zoom.
    const qreal spacing = _grid_size * transform().m11();
    if (spacing < MIN_GRID_SPACING_PIXELS)
        return;
    const qreal size = _grid_size;
    // Starts at the grid line at or before the exposed edge, so lines always fall on multiples of
    // the size: a left edge of -35 with size 20 gives floor(-1.75) * 20 = -40.
    const qreal left = std::floor(rect.left() / size) * size;
    const qreal top = std::floor(rect.top() / size) * size;
    // Up to 256 lines stay on the stack; more fall back to the heap.
    QVarLengthArray<QLineF, 256> lines;
    for (qreal x = left; x <= rect.right(); x += size)
        lines.append(QLineF(x, rect.top(), x, rect.bottom()));
    for (qreal y = top; y <= rect.bottom(); y += size)
        lines.append(QLineF(rect.left(), y, rect.right(), y));
    QPen pen(_grid_color.isValid() ? _grid_color : QColor(128, 128, 128));
    pen.setCosmetic(true);
    // A cosmetic pen of width 0 is one device pixel at any zoom level.
    pen.setWidth(0);
    painter->save();
    // Antialiasing is turned off here so one-pixel lines are not spread over two pixel rows; save
    // and restore keep it for the items drawn later.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->setPen(pen);
    painter->drawLines(lines.constData(), int(lines.size()));
    painter->restore();
}

bool NodeGraphicsView::deletion_confirmed(int count) {
    // Nothing is asked when confirmation is off or there is nothing to delete; in the question
    // box, No is the default button.
    if (!_confirm_deletion || count <= 0)
        return true;
    const QString text = count == 1 ? QStringLiteral("确定要删除选中的节点吗？")
                                    : QStringLiteral("确定要删除选中的 %1 个节点吗？").arg(count);
    return QMessageBox::question(this, QStringLiteral("确认删除"), text,
                                 QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::No) == QMessageBox::Yes;
}

void NodeGraphicsView::_note_drag_start(QGraphicsItem* pressed) {
    // Cleared on every press, so positions from an earlier press never reach _snap_dragged_nodes.
    _drag_start_positions.clear();
    if (!_snap_to_grid || !scene())
        return;
    QList<QGraphicsItem*> candidates = scene()->selectedItems();
    // The pressed item and all its ancestors are added, so a press on a child of a node still
    // notes the node, even before Qt's own handling selects it.
    for (QGraphicsItem* item = pressed; item; item = item->parentItem())
        candidates << item;
    for (QGraphicsItem* item : std::as_const(candidates)) {
        if (is_node_type(item->type()))
            _drag_start_positions.insert(item, item->scenePos());
        // A group drags its members along.
        NodeGroup* group = dynamic_cast<NodeGroup*>(item);
        if (CanvasNode* node = as_canvas_node(item); node && !group)
            group = dynamic_cast<NodeGroup*>(node->_parent_group);
        if (group)
            for (QGraphicsItem* member : group->nodes())
                _drag_start_positions.insert(member, member->scenePos());
    }
}

void NodeGraphicsView::_snap_dragged_nodes() {
    // Exchanging empties the map on every release, even when the function returns early below.
    const QHash<QGraphicsItem*, QPointF> started = std::exchange(_drag_start_positions, {});
    if (!_snap_to_grid || started.isEmpty() || !scene())
        return;
    const QList<QGraphicsItem*> items = scene()->items();
    // Items deleted during the drag are no longer in the scene; their keys are only compared
    // against this set, never dereferenced.
    const QSet<QGraphicsItem*> alive(items.begin(), items.end());
    for (auto it = started.cbegin(); it != started.cend(); ++it) {
        QGraphicsItem* item = it.key();
        // Items that did not move are left alone, so a plain click never pulls a node onto the
        // grid.
        if (!alive.contains(item) || item->scenePos() == it.value())
            continue;
        // Members of a container move with it; the container is snapped, not each member.
        if (item->parentItem() && started.contains(item->parentItem()))
            continue;
        // Shifts the local position by the scene-space distance to the grid: a scene position of
        // (37, 51) with grid 20 gets (3, 9) added.
        item->setPos(item->pos() + snapped(item->scenePos()) - item->scenePos());
    }
}

void NodeGraphicsView::_apply_button_styles() {
    fit_btn->setStyleSheet(
        button_style(QStringLiteral("button_primary"), QStringLiteral("button_primary_hover")));
    clear_btn->setStyleSheet(
        button_style(QStringLiteral("button_danger"), QStringLiteral("button_danger_hover")));
}

void NodeGraphicsView::_place_buttons() {
    // The width is the text advance plus 16 pixels of padding, with min_width as the floor; the
    // height is the font height plus 10, never below 28.
    const auto fit_text = [](QPushButton* button, int min_width) {
        const QFontMetrics metrics(button->font());
        button->setFixedSize(std::max(min_width, metrics.horizontalAdvance(button->text()) + 16),
                             std::max(28, metrics.height() + 10));
    };
    fit_text(fit_btn, 70);
    fit_text(clear_btn, 80);
    // Both buttons sit 10 pixels from the top; the fit button is placed first, because the clear
    // button's position is measured from the fit button's x, 10 pixels to its left.
    fit_btn->move(width() - fit_btn->width() - 10, 10);
    clear_btn->move(fit_btn->x() - clear_btn->width() - 10, 10);
}

void NodeGraphicsView::changeEvent(QEvent* event) {
    QGraphicsView::changeEvent(event);
    // The interface font size setting reaches the corner buttons too.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        _place_buttons();
}

void NodeGraphicsView::resizeEvent(QResizeEvent* event) {
    QGraphicsView::resizeEvent(event);
    _place_buttons();
    // A resize while hidden leaves the request pending for showEvent.
    if (isVisible())
        _apply_pending_framing();
}

void NodeGraphicsView::showEvent(QShowEvent* event) {
    QGraphicsView::showEvent(event);
    _apply_pending_framing();
}

void NodeGraphicsView::frame_rect(const QRectF& rect, bool at_least_half) {
    // A new request replaces any older one that has not been shown yet.
    _pending_framing = Framing{rect, true, at_least_half};
    if (isVisible())
        _apply_pending_framing();
}

void NodeGraphicsView::_apply_pending_framing() {
    // The default Framing{} set at construction has an empty rect and fit false, so a first show
    // without a request just centres on (0, 0).
    if (!_pending_framing)
        return;
    const Framing framing = *_pending_framing;
    // Reset before use, so each request is applied at most once.
    _pending_framing.reset();
    grow_canvas_to(scene(), framing.rect);
    centerOn(framing.rect.center());
    if (!framing.fit)
        return;
    fitInView(framing.rect, Qt::KeepAspectRatio);
    // A fit that comes out below half size, say a scale of 0.3, is dropped for scale 1;
    // resetTransform also drops the centring, so the view centres again.
    if (framing.at_least_half && transform().m11() < 0.5) {
        resetTransform();
        centerOn(framing.rect.center());
    }
}

// ---- drop from the node tree ----

void NodeGraphicsView::dragEnterEvent(QDragEnterEvent* event) {
    if (is_catalogue_name(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NodeGraphicsView::dragMoveEvent(QDragMoveEvent* event) {
    if (is_catalogue_name(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void NodeGraphicsView::dropEvent(QDropEvent* event) {
    if (!is_catalogue_name(event->mimeData())) {
        event->ignore();
        return;
    }
    // The drop point becomes the node's top-left corner, snapped first when snapping is on.
    QPointF scene_pos = mapToScene(event->position().toPoint());
    if (_snap_to_grid)
        scene_pos = snapped(scene_pos);
    // Only a placed node is recorded for undo; the drop is accepted either way.
    if (QGraphicsItem* item = place_library_node(scene(), event->mimeData()->text(), scene_pos))
        record_added_nodes(scene(), {item}, QStringLiteral("添加节点"));
    event->acceptProposedAction();
}

// ---- zoom and pan ----

void NodeGraphicsView::wheelEvent(QWheelEvent* event) {
    _pending_framing.reset(); // the user places the view from now on
    // An upward turn zooms in by the factor; anything else, including a purely horizontal wheel
    // with y of 0, zooms out by its inverse, about 0.87 for 1.15.
    const qreal factor = event->angleDelta().y() > 0 ? _zoom_factor : 1 / _zoom_factor;
    const QPoint cursor = event->position().toPoint();
    const QPointF before = mapToScene(cursor);
    // The scene point under the cursor drifts during scaling; translating by that drift puts it
    // back under the cursor.
    scale(factor, factor);
    const QPointF after = mapToScene(cursor);
    const QPointF delta = after - before;
    translate(delta.x(), delta.y());
    event->accept();
}

// ---- mouse ----

void NodeGraphicsView::mousePressEvent(QMouseEvent* event) {
    const QPoint view_pos = event->position().toPoint();
    const QPointF scene_pos = mapToScene(view_pos);
    _pending_framing.reset(); // the user places the view from now on
    // Every left press opens a move record and notes drag starts before the routing below, so a
    // press that ends up dragging a node is covered.
    if (event->button() == Qt::LeftButton) {
        if (CanvasHistory* history = CanvasHistory::recording(scene()))
            history->begin_moves(itemAt(view_pos));
        _note_drag_start(itemAt(view_pos));
    }

    // The middle button pans and never reaches Qt's handling.
    if (event->button() == Qt::MiddleButton) {
        _panning = true;
        _pan_start = view_pos;
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        QGraphicsItem* item = itemAt(view_pos);
        const int type = item ? item->type() : 0;
        // A group gets Qt's handling first; only when nothing accepts the press does a rubber band
        // start there.
        if (type == graphics_type::NODE_GROUP) {
            QGraphicsView::mousePressEvent(event);
            if (event->isAccepted())
                return;
            _start_rubber_band(scene_pos, event->modifiers());
            event->accept();
            return;
        }
        // The port item itself handles the press, which is where a wire drag begins.
        if (type == graphics_type::PORT) {
            QGraphicsView::mousePressEvent(event);
            return;
        }
        // Exactly Ctrl toggles simple and multithread nodes only; with Ctrl held, any other item
        // and even empty canvas is swallowed, so no band starts.
        if (event->modifiers() == Qt::ControlModifier) {
            if (type == graphics_type::SIMPLE_NODE || type == graphics_type::MULTITHREAD_NODE)
                item->setSelected(!item->isSelected());
            event->accept();
            return;
        }
        // Anything that is not a node type, including empty canvas, starts the view's own band
        // instead of Qt's.
        if (!is_node_type(type)) {
            _start_rubber_band(scene_pos, event->modifiers());
            event->accept();
            return;
        }
    }
    QGraphicsView::mousePressEvent(event);
}

void NodeGraphicsView::mouseMoveEvent(QMouseEvent* event) {
    const QPoint view_pos = event->position().toPoint();
    if (_panning) {
        // The delta is taken in scene units from the last move, and _pan_start moves on each time,
        // so steps never add up twice.
        const QPointF delta = mapToScene(view_pos) - mapToScene(_pan_start);
        translate(delta.x(), delta.y());
        _pan_start = view_pos;
        event->accept();
        return;
    }
    if (_selecting) {
        _update_rubber_band(mapToScene(view_pos), event->modifiers());
        event->accept();
        return;
    }
    if (temp_connection)
        temp_connection->set_end_point(mapToScene(view_pos));
    QGraphicsView::mouseMoveEvent(event);
}

void NodeGraphicsView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::MiddleButton && _panning) {
        _panning = false;
        viewport()->setCursor(Qt::ArrowCursor);
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && _selecting) {
        _end_rubber_band();
        event->accept();
        return;
    }
    if (temp_connection)
        _finish_connection(mapToScene(event->position().toPoint()));
    QGraphicsView::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton) {
        // Snapped before the move is recorded, so that one undo step takes the drag back.
        _snap_dragged_nodes();
        if (CanvasHistory* history = CanvasHistory::recording(scene()))
            history->end_moves();
    }
}

// ---- rubber band ----

void NodeGraphicsView::_start_rubber_band(const QPointF& scene_pos,
                                          Qt::KeyboardModifiers modifiers) {
    if (_selection_rect_item) // a band left over from a release that never came
        _end_rubber_band();
    // A press on empty canvas ends any name editing, so that Delete then removes the selection.
    scene()->setFocusItem(nullptr);
    _selecting = true;
    _select_start = scene_pos;
    _selection_rect_item = new SelectionRectItem(this);
    _selection_rect_item->setRect(QRectF(scene_pos, QSizeF(0, 0)));
    scene()->addItem(_selection_rect_item);
    // Ctrl or Shift at the start keeps the current selection; otherwise it is cleared.
    _ctrl_selecting = modifiers & (Qt::ControlModifier | Qt::ShiftModifier);
    if (!_ctrl_selecting)
        scene()->clearSelection();
}

void NodeGraphicsView::_update_rubber_band(const QPointF& scene_pos,
                                           Qt::KeyboardModifiers modifiers) {
    // Normalized, so a drag up and to the left still gives a positive width and height.
    const QRectF band = QRectF(_select_start, scene_pos).normalized();
    if (_selection_rect_item)
        _selection_rect_item->setRect(band);
    // Read on every move rather than taken from _ctrl_selecting, so letting go of Ctrl or Shift
    // mid-drag makes the band replace the selection.
    const bool additive = modifiers & (Qt::ControlModifier | Qt::ShiftModifier);

    // Only the items under the band and the items already selected are looked at, so a band
    // costs the same on a canvas of ten nodes or ten thousand.
    QSet<QGraphicsItem*> hit;
    // The index query is coarse; the second test checks each node's scene bounding rectangle
    // against the band.
    for (QGraphicsItem* item : scene()->items(band, Qt::IntersectsItemBoundingRect))
        if (is_node_type(item->type()) && item->sceneBoundingRect().intersects(band))
            hit.insert(item);
    if (!additive) {
        // Replacing: selected nodes now outside the band are deselected; selected items that are
        // not nodes keep their selection.
        for (QGraphicsItem* item : scene()->selectedItems())
            if (is_node_type(item->type()) && !hit.contains(item))
                item->setSelected(false);
    }
    for (QGraphicsItem* item : hit)
        if (!item->isSelected())
            item->setSelected(true);
}

void NodeGraphicsView::_end_rubber_band() {
    _selecting = false;
    if (SelectionRectItem* band = _selection_rect_item) {
        // The pointer is cleared before the delete, so the band's destructor finds nothing to
        // clear.
        _selection_rect_item = nullptr;
        if (QGraphicsScene* s = band->scene())
            s->removeItem(band);
        delete band;
    }
}

// ---- wires ----

void NodeGraphicsView::start_connection(PortItem* port) {
    discard_draft_wire(); // a drag whose release never arrived
    start_port = port;
    // The wire starts at the pressed port; its loose end then follows the cursor in
    // mouseMoveEvent.
    temp_connection = new ConnectionItem(port);
    // Both ends know the drag, so that whichever of them is destroyed first ends it.
    port->_drafting_view = this;
    temp_connection->_drafting_view = this;
    scene()->addItem(temp_connection);
}

ConnectionItem* NodeGraphicsView::_release_draft_wire() {
    // Clears the back-pointers on both ends, so neither later destruction calls back into this
    // view; the caller now owns the wire.
    ConnectionItem* wire = temp_connection;
    if (start_port)
        start_port->_drafting_view = nullptr;
    if (wire)
        wire->_drafting_view = nullptr;
    temp_connection = nullptr;
    start_port = nullptr;
    return wire;
}

void NodeGraphicsView::discard_draft_wire() {
    // A dragged wire is listed by no port: taking it out of its scene is all there is to undo.
    if (ConnectionItem* wire = _release_draft_wire()) {
        if (QGraphicsScene* s = wire->scene())
            s->removeItem(wire);
        delete wire;
    }
}

PortItem* NodeGraphicsView::_find_end_port(const QPointF& scene_pos) const {
    // items() lists the topmost first; the first input port under the point that is not on the
    // wire's own node wins.
    for (QGraphicsItem* item : scene()->items(scene_pos)) {
        auto* port = qgraphicsitem_cast<PortItem*>(item);
        if (port && port->is_input() && port->parent_node != start_port->parent_node)
            return port;
    }
    return nullptr;
}

void NodeGraphicsView::_finish_connection(const QPointF& scene_pos) {
    // start_port is read before _release_draft_wire, which nulls it.
    PortItem* from = start_port;
    PortItem* end_port = from ? _find_end_port(scene_pos) : nullptr;
    ConnectionItem* wire = _release_draft_wire();
    if (!wire)
        return;
    // An input that already has a wire, or no target at all, drops the draft through
    // remove_connection; a free input keeps it and records it for undo.
    if (end_port && end_port->connections.isEmpty()) {
        wire->finalize_connection(end_port);
        record_wires(scene(), {wire_ref(wire)}, true);
        print(QStringLiteral("已连接: ") + shown_name(from->parent_node->display_name()) +
              QStringLiteral(" -> ") + shown_name(end_port->parent_node->display_name()));
    } else {
        wire->remove_connection();
    }
}

// ---- fit and clear ----

void NodeGraphicsView::fit_all_nodes() {
    QRectF bounds;
    bool any = false;
    for (QGraphicsItem* item : scene()->items()) {
        if (!is_node_type(item->type()))
            continue;
        // The first node's rectangle starts the union, since a null QRectF would otherwise count
        // as part of it.
        bounds = any ? bounds.united(item->sceneBoundingRect()) : item->sceneBoundingRect();
        any = true;
    }
    if (!any)
        return;
    _pending_framing.reset();
    // A 50-unit margin: nodes spanning (0, 0)–(400, 300) are fitted as (-50, -50)–(450, 350).
    bounds.adjust(-50, -50, 50, 50);
    grow_canvas_to(scene(), bounds);
    fitInView(bounds, Qt::KeepAspectRatio);
}

void NodeGraphicsView::clear_all_nodes() {
    QList<QGraphicsItem*> function_nodes, loops, multithreads;
    QList<NodeGroupLink*> groups;
    for (QGraphicsItem* item : scene()->items()) {
        switch (item->type()) {
        case graphics_type::SIMPLE_NODE:
            function_nodes << item;
            break;
        case graphics_type::LOOP_NODE:
            loops << item;
            break;
        case graphics_type::MULTITHREAD_NODE:
            multithreads << item;
            break;
        case graphics_type::NODE_GROUP:
            // Only groups that are NodeGroupLink are counted and disbanded.
            if (auto* group = dynamic_cast<NodeGroupLink*>(item))
                groups << group;
            break;
        default:
            break;
        }
    }
    // An empty canvas shows no question box at all.
    if (function_nodes.isEmpty() && loops.isEmpty() && multithreads.isEmpty() && groups.isEmpty())
        return;

    QStringList parts;
    if (!function_nodes.isEmpty())
        parts << QString::number(function_nodes.size()) + QStringLiteral(" 个节点");
    if (!loops.isEmpty())
        parts << QString::number(loops.size()) + QStringLiteral(" 个循环节点");
    if (!multithreads.isEmpty())
        parts << QString::number(multithreads.size()) + QStringLiteral(" 个多线程节点");
    if (!groups.isEmpty())
        parts << QString::number(groups.size()) + QStringLiteral(" 个组");
    const auto answer =
        QMessageBox::question(this, QStringLiteral("确认清空"),
                              QStringLiteral("确定要清空画布中的所有内容吗？\n共有 %1 将被删除。")
                                  .arg(parts.join(QStringLiteral("、"))),
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;

    // With a history, one command takes everything; the groups go with their last members and
    // come back with them.
    if (!remove_nodes_recorded(scene(), function_nodes + loops + multithreads,
                               QStringLiteral("清空画布"))) {
        // Without a recorded removal, nodes are deleted one by one, then the groups are disbanded.
        for (const QList<QGraphicsItem*>* nodes : {&function_nodes, &loops, &multithreads})
            for (QGraphicsItem* node : *nodes)
                delete_node(node);
        for (NodeGroupLink* group : groups)
            group->disband();
    }
    // The counts are those gathered before deleting.
    print(QStringLiteral("已清空画布，删除了 %1 个节点，%2 个循环节点，%3 个多线程节点，%4 个组")
              .arg(function_nodes.size())
              .arg(loops.size())
              .arg(multithreads.size())
              .arg(groups.size()));
}

// ---- keys ----

bool NodeGraphicsView::_focus_is_text_editor() const {
    QGraphicsItem* focus = scene() ? scene()->focusItem() : nullptr;
    if (!focus)
        return false;
    QGraphicsObject* object = focus->toGraphicsObject();
    if (auto* text = qobject_cast<QGraphicsTextItem*>(object))
        return text->textInteractionFlags() & Qt::TextEditable;
    if (auto* proxy = qobject_cast<QGraphicsProxyWidget*>(object)) {
        QWidget* widget = proxy->widget();
        // For an embedded widget, its inner focus widget is checked when it has one, else the
        // widget itself.
        QWidget* editor = widget && widget->focusWidget() ? widget->focusWidget() : widget;
        return qobject_cast<QLineEdit*>(editor) || qobject_cast<QTextEdit*>(editor) ||
               qobject_cast<QPlainTextEdit*>(editor);
    }
    return false;
}

void NodeGraphicsView::keyPressEvent(QKeyEvent* event) {
    // Keypad and group-switch bits are dropped, so keys typed on the keypad or with another layout
    // active still match the comparisons below.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    // Grouping, copying and the pop-up wait until the gesture in progress has ended: a pop-up
    // or a question box would swallow its release.
    const bool in_gesture = _panning || _selecting || temp_connection ||
                            QGuiApplication::mouseButtons() != Qt::NoButton;
    const bool command_key =
        (modifiers == Qt::ControlModifier &&
         (event->key() == Qt::Key_G || event->key() == Qt::Key_D)) ||
        (modifiers == Qt::NoModifier && event->key() == Qt::Key_Space && !_focus_is_text_editor());
    // These keys are swallowed during a gesture, not kept for afterwards.
    if (command_key && in_gesture) {
        event->accept();
        return;
    }
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_G) {
        group_selected_nodes();
        event->accept();
        return;
    }
    if (modifiers == Qt::ControlModifier && event->key() == Qt::Key_D) {
        duplicate_selected_nodes();
        event->accept();
        return;
    }
    // A blank typed into a name on the canvas stays a blank.
    if (modifiers == Qt::NoModifier && event->key() == Qt::Key_Space && !_focus_is_text_editor()) {
        _show_node_menu_at_cursor();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
        // Inside a name editor, Delete and Backspace edit the text.
        if (_focus_is_text_editor()) {
            QGraphicsView::keyPressEvent(event);
            return;
        }
        // The count comes from _selected_nodes; the key is accepted even when the deletion is
        // declined.
        if (deletion_confirmed(int(_selected_nodes().size())))
            delete_selected_nodes();
        event->accept();
        return;
    }
    QGraphicsView::keyPressEvent(event);
}

} // namespace orvane
