#pragma once

#include "core/engine/node_preview.h"
#include "core/graphics/canvas_node.h"
#include "core/nodes/node_function.h"
#include "core/nodes/node_library.h"
#include "core/nodes/node_status.h"
#include "core/nodes/param_value.h"

#include <QGraphicsRectItem>
#include <QHash>
#include <QPixmap>
#include <optional>

// A function node on the canvas: a rounded box with the node's name, one input port per
// parameter of its function and an output port when the function returns something. It keeps
// the values typed for its parameters and shows the run status the engine sets on it.
namespace orvane {

class LoopNodeItem;
class NodeGroupLink;

class SimpleNodeItem : public QGraphicsRectItem, public CanvasNode {
public:
    enum { Type = graphics_type::SIMPLE_NODE };

    static constexpr NodeStatus STATUS_IDLE = NodeStatus::Idle;
    static constexpr NodeStatus STATUS_RUNNING = NodeStatus::Running;
    static constexpr NodeStatus STATUS_SUCCESS = NodeStatus::Success;
    static constexpr NodeStatus STATUS_ERROR = NodeStatus::Error;

    static constexpr qreal MIN_WIDTH = 120;
    static constexpr qreal MIN_HEIGHT = 50;

    SimpleNodeItem(const QString& name, NodeFunctionPtr func, qreal x = 0, qreal y = 0);
    ~SimpleNodeItem() override;

    QString name;         // catalogue name, drawn on the node and written as its type
    NodeFunctionPtr func; // shared with the catalogue
    ParamValue result;    // last result set by the engine; null until then
    NodePreviews previews; // the previews of that result, set by the engine
    // Values for parameters without a wire, keyed by parameter name, in parameter order.
    ParamValue param_values = ParamValue::object();
    LoopNodeItem* _parent_loop = nullptr; // maintained by the loop
    bool is_custom_node = false;
    QString source_code; // null for a built-in node
    // Parameter name -> annotation text ("str" when the parameter has none), parameter order.
    OrderedMap<QString> param_types;

    // Derives the ports, `param_types` and the default `param_values` from the function.
    // Called once after the node has been added to the scene.
    void setup_ports();
    // Stores the previews of the node's result; a thumbnail shown follows them.
    void set_previews(const NodePreviews& made);
    // Whether the node shows a small picture of its first image preview below its box (a
    // per-node choice, kept in graph files).
    bool shows_thumbnail() const { return _shows_thumbnail; }
    void set_shows_thumbnail(bool shown);
    // The picture shown below the box; null when none is shown.
    const QPixmap& thumbnail() const { return _thumbnail; }
    void update_theme() override;
    void set_status(NodeStatus status, const QString& error_message = QString());
    NodeStatus get_status() const { return _status; }
    QString get_error_message() const { return _error_message; }
    void reset_status() { set_status(STATUS_IDLE); }
    // How long the node's last call took, in seconds; shown in its tool tip with the status.
    // A new run (running or idle status) forgets it.
    void set_run_time(double seconds);
    std::optional<double> run_time() const { return _run_time; }
    int animation_phase() const { return _animation_phase; }
    bool is_animating() const;
    // One step of the running glow (the shared glow clock calls it).
    void _advance_glow();

    // The node width for a name: max(120, advance of the name in the node name font + 20).
    static qreal width_for_name(const QString& name);
    // The node height for a number of input ports at the current canvas font size.
    static qreal height_for_inputs(int inputs);
    // Fits the rectangle to the name and ports again after the canvas font size changed.
    void lay_out_text();

    QGraphicsItem* graphics_item() override { return this; }
    QRectF port_rect() const override { return rect(); }
    QString display_name() const override { return name; }

    int type() const override { return Type; }
    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option,
               QWidget* widget = nullptr) override;

protected:
    QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

private:
    struct Colors {
        QColor fill, border, text;
    };
    Colors _colors() const;
    void _start_animation();
    void _stop_animation();
    void _update_tool_tip();
    void _update_thumbnail();
    QRectF _thumbnail_rect() const;

    NodeStatus _status = NodeStatus::Idle;
    QString _error_message;
    std::optional<double> _run_time;
    int _animation_phase = 0;
    bool _shows_thumbnail = false;
    QPixmap _thumbnail;
};

} // namespace orvane
