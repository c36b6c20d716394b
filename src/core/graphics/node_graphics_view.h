#pragma once

#include "core/engine/debug_executor.h"

#include <QGraphicsRectItem>
#include <QGraphicsView>
#include <QHash>
#include <QPoint>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <optional>

class QMenu;
class QPushButton;

// The canvas: the view of the main window's scene. It takes nodes dropped from the node tree,
// zooms around the cursor, pans with the middle button, drags wires out of output ports,
// selects with its own rubber band and offers the "自适应" and "清空画布" overlay buttons.
namespace orvane {

class CanvasNode;
class ConnectionItem;
class LoopNodeItem;
class NodeGroup;
class PortItem;
class SimpleNodeItem;

class NodeGraphicsView;

// The dashed rectangle of a rubber band; a fresh one for every band. When something else
// destroys it (a scene cleared during the band), it tells its view.
class SelectionRectItem : public QGraphicsRectItem {
public:
    explicit SelectionRectItem(NodeGraphicsView* view = nullptr);
    ~SelectionRectItem() override;
    int type() const override;

private:
    QPointer<NodeGraphicsView> _view;
};

class NodeGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    explicit NodeGraphicsView(QGraphicsScene* scene, QWidget* parent = nullptr);
    ~NodeGraphicsView() override;

    static constexpr qreal ZOOM_FACTOR = 1.15;
    // Grid lines closer than this on screen are not drawn: they would only grey the canvas.
    static constexpr qreal MIN_GRID_SPACING_PIXELS = 6;

    // What one wheel step zooms by (values at or below 1 are ignored).
    qreal zoom_factor() const { return _zoom_factor; }
    void set_zoom_factor(qreal factor);
    // The background grid: drawn when enabled, `size` scene units apart.
    bool grid_enabled() const { return _grid_enabled; }
    int grid_size() const { return _grid_size; }
    void set_grid(bool enabled, int size);
    // Whether a drag or a drop puts a node's top-left corner on the grid.
    bool snap_to_grid() const { return _snap_to_grid; }
    void set_snap_to_grid(bool snap) { _snap_to_grid = snap; }
    // The scene point nearest to `point` on the grid.
    QPointF snapped(const QPointF& point) const;
    // Whether deleting nodes from the canvas asks first.
    bool confirm_deletion() const { return _confirm_deletion; }
    void set_confirm_deletion(bool confirm) { _confirm_deletion = confirm; }
    // Asks (when deletion is confirmed) whether `count` nodes may be deleted.
    bool deletion_confirmed(int count);

    ConnectionItem* temp_connection = nullptr; // the wire being dragged
    PortItem* start_port = nullptr;            // the output port it starts at
    bool _panning = false;
    QPoint _pan_start;
    bool _selecting = false;
    QPointF _select_start;
    SelectionRectItem* _selection_rect_item = nullptr;
    bool _ctrl_selecting = false;
    QPushButton* fit_btn = nullptr;
    QPushButton* clear_btn = nullptr;

    // Called by an output port when it is pressed.
    void start_connection(PortItem* port);
    // Takes the wire being dragged out of the scene and forgets it and its port. Called when
    // its start port is destroyed, whatever destroys it.
    void discard_draft_wire();
    // Forgets the wire being dragged without touching it and hands it back (nullptr when
    // there is none). Called by the wire itself when something else destroys it.
    ConnectionItem* _release_draft_wire();

    void fit_all_nodes();
    // Shows a scene rectangle: centres on it and fits it into the view keeping the aspect
    // ratio; with `at_least_half`, a fit below half size becomes full size centred on the
    // rectangle. A view that has not been shown yet keeps the request until it is shown and
    // laid out, so a graph opened at start-up is framed in the window as it appears.
    void frame_rect(const QRectF& rect, bool at_least_half);
    // Asks for confirmation, then deletes every node and disbands every group.
    void clear_all_nodes();
    void update_theme();

    // Editing commands (node_graphics_view_commands.cpp).
    void delete_selected_nodes();
    // Removes the node's wires, takes it out of the scene, prints its line and destroys it.
    void delete_node(QGraphicsItem* node);
    // Toggles the selection of every node; groups keep theirs.
    void invert_selection();
    // Copies the selected nodes and the wires among them to the right of everything.
    void duplicate_selected_nodes();
    // Puts the selected nodes into a new group (asks before taking them out of other groups).
    void group_selected_nodes();
    // The four debug entries: reset the target, then ask the window to run the command.
    void _debug_single_node(SimpleNodeItem* node);
    void _debug_breakpoint(SimpleNodeItem* node);
    void _debug_single_loop_node(LoopNodeItem* loop);
    void _debug_breakpoint_loop(LoopNodeItem* loop);

    // The node-create pop-up (node_graphics_view_menus.cpp): at the cursor when it is inside
    // the view, else at the viewport's centre.
    void _show_node_menu_at_cursor();
    // Asks the window to show the pop-up at `global_pos`; the picked node goes to `scene_pos`.
    void _show_node_create_menu(const QPoint& global_pos, const QPointF& scene_pos);
    // Creates the picked catalogue entry with its top-left corner at `scene_pos` and prints
    // its "已添加...: " line. The new item, or nullptr for an unknown name.
    QGraphicsItem* place_picked_node(const QString& name, const QPointF& scene_pos);
    // The context menu for the item under the mouse (a child item stands for its node or
    // group), its entries connected; nullptr for empty canvas or a wire, which get the pop-up.
    QMenu* build_context_menu(QGraphicsItem* item);

Q_SIGNALS:
    // The window answers with the node search pop-up (the canvas does not know the widget).
    void node_create_menu_requested(const QPoint& global_pos, const QPointF& scene_pos);
    // A debug entry was chosen; the window runs the command on a copy of the graph.
    void debug_requested(orvane::DebugCommand command, qint64 target_id);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void drawBackground(QPainter* painter, const QRectF& rect) override;

private:
    // What the view shows once it is laid out: a rectangle to fit, or (not `fit`) a point to
    // centre on at the current scale. The view starts centred on scene point (0, 0).
    struct Framing {
        QRectF rect;
        bool fit = false;
        bool at_least_half = false;
    };
    std::optional<Framing> _pending_framing = Framing{};
    void _apply_pending_framing();

    qreal _zoom_factor = ZOOM_FACTOR;
    bool _grid_enabled = false;
    int _grid_size = 20;
    bool _snap_to_grid = false;
    bool _confirm_deletion = false;
    QColor _grid_color;
    // The scene positions of the nodes a press may drag, noted when snapping is on.
    QHash<QGraphicsItem*, QPointF> _drag_start_positions;
    void _note_drag_start(QGraphicsItem* pressed);
    void _snap_dragged_nodes();

    void _apply_button_styles();
    // Sizes the corner buttons for their text in the current font (never below 70×28 and 80×28)
    // and places them in the top right corner.
    void _place_buttons();
    void _start_rubber_band(const QPointF& scene_pos, Qt::KeyboardModifiers modifiers);
    void _update_rubber_band(const QPointF& scene_pos, Qt::KeyboardModifiers modifiers);
    void _end_rubber_band();
    void _finish_connection(const QPointF& scene_pos);
    PortItem* _find_end_port(const QPointF& scene_pos) const;
    bool _focus_is_text_editor() const;

    // The entries of a node's (function node, loop, multithread node) or a group's menu.
    void _fill_node_menu(QMenu* menu, QGraphicsItem* target);
    void _fill_group_menu(QMenu* menu, NodeGroup* group);
    QList<QGraphicsItem*> _selected_nodes() const;
};

} // namespace orvane
