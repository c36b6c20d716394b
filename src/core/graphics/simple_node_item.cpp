/*
 * Draws and updates a function node on the canvas: a rounded box sized from its name and input
 * count, carrying its input ports and an optional output port, the name, a look for its run
 * status, an optional image thumbnail taken from the run's previews, and a selection outline. Run
 * reports arrive through set_status, set_run_time and set_previews, which refresh the tooltip,
 * colours, glow and thumbnail. All running nodes share one glow clock that advances each
 * registered node every 100 ms. Name layouts and widths are cached per name and thrown away when
 * the canvas font generation changes. A node leaves the clock and its loop when destroyed.
 */
#include "core/graphics/simple_node_item.h"

#include "core/graphics/canvas_colors.h"
#include "core/graphics/canvas_fonts.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/node_group_link.h"
#include "core/graphics/port_item.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QSet>
#include <QStaticText>
#include <QStyleOptionGraphicsItem>
#include <QTimer>

namespace orvane {

namespace {

const QFont& name_font() {
    return node_name_font();
}

const QFont& sign_font() {
    return node_sign_font();
}

// The name laid out once per distinct name and font size, and shared by every node that shows it.
const QStaticText& laid_out_name(const QString& name) {
    // The cache lives as long as the program; when the canvas font generation changes it is
    // cleared, so each name is laid out again at the new size.
    static QHash<QString, QStaticText> texts;
    static int generation = canvas_font_generation();
    if (generation != canvas_font_generation()) {
        texts.clear();
        generation = canvas_font_generation();
    }
    auto it = texts.constFind(name);
    if (it == texts.constEnd()) {
        QStaticText text(name);
        text.setTextFormat(Qt::PlainText);
        // Preparing with the identity transform and the name font does the layout now, so painting
        // only draws the prepared text.
        text.prepare(QTransform(), name_font());
        it = texts.insert(name, text);
    }
    return *it;
}

// The selection outline stands this far outside the rectangle, clear of the running glow and
// the error outline.
constexpr qreal SELECTION_GAP = 4;
constexpr qreal SELECTION_PEN = 2;
// The outlines reach this far beyond the rectangle.
constexpr qreal OUTSET = SELECTION_GAP + SELECTION_PEN / 2;
// The thumbnail hangs this far below the box and is at most this high; it is scaled once, when
// the previews arrive, so that painting it costs one blit.
constexpr qreal THUMBNAIL_GAP = 6;
// This bounds the thumbnail's height; its width bound is the box width, applied in
// _update_thumbnail.
constexpr int THUMBNAIL_HEIGHT = 90;

} // namespace

// The box starts as wide as the name needs and at the minimum height; the constructor makes no
// ports.
SimpleNodeItem::SimpleNodeItem(const QString& name, NodeFunctionPtr func, qreal x, qreal y)
    : QGraphicsRectItem(0, 0, width_for_name(name), MIN_HEIGHT), name(name), func(std::move(func)) {
    setPos(x, y);
    setFlags(QGraphicsItem::ItemIsMovable | QGraphicsItem::ItemIsSelectable |
             QGraphicsItem::ItemSendsGeometryChanges);
    // A node built without a function, a placeholder, is not custom and keeps empty source code.
    is_custom_node = this->func && this->func->is_custom;
    if (is_custom_node)
        source_code = this->func->source;
    update_theme();
}

namespace {

// One clock for the glow of every running node: a run of thousands of nodes must not start
// thousands of timers on the GUI thread.
class GlowClock {
public:
    static GlowClock& instance() {
        static GlowClock clock;
        return clock;
    }
    void add(SimpleNodeItem* node) {
        _nodes.insert(node);
        if (!_timer) {
            // The timer is made on first use and has no parent.
            _timer = new QTimer();
            QObject::connect(_timer, &QTimer::timeout, [this] { _tick(); });
        }
        // It is started only when idle, so adding a node while others glow does not restart the
        // 100 ms period.
        if (!_timer->isActive())
            _timer->start(100);
    }
    void remove(SimpleNodeItem* node) {
        _nodes.remove(node);
        // The timer stops once no node is left, so an idle canvas gets no ticks; removing a node
        // that is not listed changes nothing.
        if (_nodes.isEmpty() && _timer)
            _timer->stop();
    }
    bool contains(const SimpleNodeItem* node) const {
        return _nodes.contains(const_cast<SimpleNodeItem*>(node));
    }

private:
    void _tick() {
        // Each tick moves every registered node one phase on and schedules its repaint.
        for (SimpleNodeItem* node : std::as_const(_nodes))
            node->_advance_glow();
    }
    QSet<SimpleNodeItem*> _nodes;
    QTimer* _timer = nullptr; // lives as long as the program
};

} // namespace

void SimpleNodeItem::_advance_glow() {
    // The phase cycles from 0 to 9, and paint only looks at whether it is even, so the glow
    // switches between full and half opacity every 100 ms.
    _animation_phase = (_animation_phase + 1) % 10;
    update();
}

bool SimpleNodeItem::is_animating() const {
    return GlowClock::instance().contains(this);
}

SimpleNodeItem::~SimpleNodeItem() {
    // Leaving the clock first keeps the next tick from reaching a destroyed node.
    GlowClock::instance().remove(this);
    // A loop must not keep a member that no longer exists.
    if (_parent_loop)
        _parent_loop->_forget_node(this);
}

qreal SimpleNodeItem::width_for_name(const QString& name) {
    // Shaping a name costs microseconds and a canvas holds many nodes of the same few types.
    static QFontMetricsF metrics(name_font());
    // The metrics and the widths are shared by all nodes and rebuilt when the canvas font
    // generation changes.
    static QHash<QString, qreal> widths;
    static int generation = canvas_font_generation();
    if (generation != canvas_font_generation()) {
        metrics = QFontMetricsF(name_font());
        widths.clear();
        generation = canvas_font_generation();
    }
    auto it = widths.constFind(name);
    if (it == widths.constEnd())
        it = widths.insert(name, std::max(MIN_WIDTH, metrics.horizontalAdvance(name) + 20));
    return *it;
}

qreal SimpleNodeItem::height_for_inputs(int inputs) {
    // The minimum height holds the name at the default font size; a larger font adds what its
    // line needs beyond that.
    static const qreal default_line = QFontMetricsF(QFont(QStringLiteral("Arial"),
                                                          DEFAULT_CANVAS_FONT_SIZE, QFont::Bold))
                                          .height();
    const qreal extra = std::max(0.0, QFontMetricsF(name_font()).height() - default_line);
    // At the default font size extra is 0, so 3 inputs give the larger of MIN_HEIGHT and 40 + 75 =
    // 115, and no inputs give MIN_HEIGHT whenever it is above 40.
    return std::max(MIN_HEIGHT + extra, 40.0 + 25.0 * inputs);
}

void SimpleNodeItem::lay_out_text() {
    const QRectF before = rect();
    const QRectF after(before.topLeft(),
                       QSizeF(width_for_name(name), height_for_inputs(int(input_ports.size()))));
    // An unchanged size leaves the ports, wires and group untouched.
    if (after == before)
        return;
    // The bounds change is announced before the rectangle changes; then the ports and wires follow
    // the new edges and a group fits itself around the node again.
    prepareGeometryChange();
    setRect(after);
    update_port_positions();
    update_wire_positions();
    if (_parent_group)
        _parent_group->on_node_moved(this);
}

void SimpleNodeItem::setup_ports() {
    // Ports are appended, not replaced, so the old ones must be gone first, as upgrade does with
    // delete_ports.
    param_types.clear();
    const QList<NodeParameter> parameters = func ? func->parameters : QList<NodeParameter>();
    const int n = int(parameters.size());
    QRectF r = rect();
    r.setHeight(height_for_inputs(n));
    setRect(r);
    for (int i = 0; i < n; ++i) {
        const NodeParameter& parameter = parameters.at(i);
        input_ports.append(new PortItem(this, PortKind::Input, parameter.name, i, n));
        // An unannotated parameter is typed str, which type_name then shows.
        param_types.insert(parameter.name, parameter.annotation.isEmpty() ? QStringLiteral("str")
                                                                          : parameter.annotation);
    }
    if (func) {
        const ParamValue defaults = default_param_values(*func);
        // Defaults overwrite values under the same keys; upgrade saves the earlier values and
        // writes them back afterwards so that they win.
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            param_values[it.key()] = it.value();
    }
    // Only a function that returns a value gets an output, a single port named output.
    if (func && func->has_return)
        output_ports.append(new PortItem(this, PortKind::Output, QStringLiteral("output"), 0, 1));
}

void SimpleNodeItem::set_previews(const NodePreviews& made) {
    previews = made;
    _update_thumbnail();
}

void SimpleNodeItem::set_shows_thumbnail(bool shown) {
    if (_shows_thumbnail == shown)
        return;
    _shows_thumbnail = shown;
    _update_thumbnail();
}

void SimpleNodeItem::_update_thumbnail() {
    QPixmap picture;
    if (_shows_thumbnail)
        for (const NodePreview& preview : previews) {
            if (!preview.is_image())
                continue;
            QImage image;
            if (image.loadFromData(preview.data)) {
                const int width = int(rect().width());
                // The image is scaled to fit the box width and 90 high, keeping its proportions: a
                // 400 by 300 image on a box 160 wide becomes 120 by 90.
                picture = QPixmap::fromImage(image.scaled(
                    width, THUMBNAIL_HEIGHT, Qt::KeepAspectRatio, Qt::SmoothTransformation));
            }
            break;
        }
    // With no thumbnail before or after there is nothing to redraw and the bounds stay as they
    // were.
    if (picture.isNull() && _thumbnail.isNull())
        return;
    // The bounding rectangle includes the thumbnail, so the scene is told before the thumbnail
    // changes.
    prepareGeometryChange();
    _thumbnail = picture;
    update();
}

QRectF SimpleNodeItem::_thumbnail_rect() const {
    const QRectF r = rect();
    const QSizeF size = _thumbnail.deviceIndependentSize();
    // The thumbnail is centred under the box, THUMBNAIL_GAP below its bottom, at the pixmap's
    // device-independent size.
    return QRectF(r.center().x() - size.width() / 2, r.bottom() + THUMBNAIL_GAP, size.width(),
                  size.height());
}

SimpleNodeItem::Colors SimpleNodeItem::_colors() const {
    Colors colors;
    // Running wins over error and over a missing function; being selected then replaces only the
    // fill.
    if (_status == STATUS_RUNNING) {
        colors.fill = canvas_color(CanvasColor::NODE_RUNNING);
        colors.border = canvas_color(CanvasColor::NODE_RUNNING_BORDER);
        colors.text = RUNNING_TEXT_COLOR;
    } else if (_status == STATUS_ERROR || !func) {
        // A node whose type the catalogue lacks shows the error colours until the type appears.
        colors.fill = canvas_color(CanvasColor::NODE_ERROR);
        colors.border = canvas_color(CanvasColor::NODE_ERROR_BORDER);
        colors.text = canvas_color(CanvasColor::NODE_ERROR_TEXT);
    } else {
        colors.fill = canvas_color(CanvasColor::NODE_BG);
        colors.border = canvas_color(CanvasColor::NODE_BORDER);
        colors.text = canvas_color(CanvasColor::NODE_TEXT);
    }
    if (isSelected())
        colors.fill = canvas_color(CanvasColor::NODE_BG_SELECTED);
    return colors;
}

void SimpleNodeItem::update_theme() {
    const Colors colors = _colors();
    setBrush(colors.fill);
    setPen(QPen(colors.border, 2));
    update();
}

void SimpleNodeItem::set_status(NodeStatus status, const QString& error_message) {
    _status = status;
    _error_message = error_message;
    // Running and idle clear the last run time; success, error and skipped keep any time already
    // reported.
    if (status == STATUS_RUNNING || status == STATUS_IDLE)
        _run_time.reset();
    if (status == STATUS_RUNNING)
        _start_animation();
    else
        _stop_animation();
    _update_tool_tip();
    update_theme();
}

void SimpleNodeItem::set_run_time(double seconds) {
    _run_time = seconds;
    _update_tool_tip();
}

void SimpleNodeItem::_update_tool_tip() {
    QStringList lines;
    switch (_status) {
    case NodeStatus::Running:
        lines << QStringLiteral("运行中");
        break;
    case NodeStatus::Success:
        lines << QStringLiteral("执行成功");
        break;
    case NodeStatus::Error:
        lines << QStringLiteral("执行出错：") + _error_message;
        break;
    case NodeStatus::Skipped:
        lines << _error_message;
        break;
    case NodeStatus::Idle:
        break;
    }
    // The time line is added whenever a time is set, under the status line or on its own for an
    // idle node.
    if (_run_time)
        lines << QStringLiteral("耗时：") + run_time_text(*_run_time);
    setToolTip(lines.join(QLatin1Char('\n')));
}

void SimpleNodeItem::_start_animation() {
    _animation_phase = 0;
    GlowClock::instance().add(this);
}

void SimpleNodeItem::_stop_animation() {
    GlowClock::instance().remove(this);
    _animation_phase = 0;
}

QRectF SimpleNodeItem::boundingRect() const {
    // OUTSET covers the selection outline, the widest drawing around the box; the thumbnail's area
    // is added with one pixel to spare for its frame.
    const QRectF box = rect().adjusted(-OUTSET, -OUTSET, OUTSET, OUTSET);
    return _thumbnail.isNull() ? box : box.united(_thumbnail_rect().adjusted(-1, -1, 1, 1));
}

void SimpleNodeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    const Colors colors = _colors();
    const QRectF r = rect();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(colors.border, 2));
    painter->setBrush(colors.fill);
    painter->drawRoundedRect(r, 2, 2);

    // Below a quarter of the size the name is under three pixels high: a smudge that costs as
    // much to draw as the rest of the node, so it is left out.
    if (!option || option->levelOfDetailFromTransform(painter->worldTransform()) >= 0.25) {
        const QStaticText& text = laid_out_name(name);
        painter->setFont(name_font());
        painter->setPen(colors.text);
        const QSizeF text_size = text.size();
        QPointF text_center = r.adjusted(10, 10, -10, -10).center();
        // A placeholder lifts its name by 8 to make room for the missing-type line drawn beneath
        // it.
        if (!func)
            text_center.ry() -= 8;
        painter->drawStaticText(
            text_center - QPointF(text_size.width() / 2, text_size.height() / 2), text);
        if (!func) {
            // The type is missing from the catalogue: say so under the name.
            painter->setFont(sign_font());
            painter->drawText(QRectF(r.left(), text_center.y() + text_size.height() / 2 + 2,
                                     r.width(), 14),
                              Qt::AlignHCenter | Qt::AlignTop, QStringLiteral("⚠ 缺少节点类型"));
        }
    }

    if (!_thumbnail.isNull()) {
        const QRectF place = _thumbnail_rect();
        painter->drawPixmap(place.topLeft(), _thumbnail);
        painter->setPen(QPen(colors.border, 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(place);
    }

    // The status frames are drawn after the box and the thumbnail; the running glow's opacity
    // follows the clock phase.
    if (_status == STATUS_RUNNING) {
        QColor glow = colors.border;
        glow.setAlpha(_animation_phase % 2 == 0 ? 255 : 128);
        painter->setPen(QPen(glow, 4));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r.adjusted(-2, -2, 2, 2), 2, 2);
    } else if (_status == STATUS_ERROR) {
        // An error adds a thicker frame in the error border colour and a red warning sign in the
        // top-right corner.
        painter->setPen(QPen(canvas_color(CanvasColor::NODE_ERROR_BORDER), 3));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(r.adjusted(-1, -1, 1, 1), 2, 2);
        painter->setPen(QColor(0xFF, 0, 0));
        painter->setFont(sign_font());
        painter->drawText(QPointF(r.right() - 12, r.top() + 12), QStringLiteral("⚠"));
    } else if (_status == NodeStatus::Skipped) {
        // Not called: a dashed frame and a skip sign, neither the success look nor an error.
        painter->setPen(QPen(colors.border, 2, Qt::DashLine));
        painter->setBrush(Qt::NoBrush);
        // The dashed frame stands 3 outside the box, inside the selection outline at 4.
        painter->drawRoundedRect(r.adjusted(-3, -3, 3, 3), 2, 2);
        painter->setPen(colors.text);
        painter->setFont(sign_font());
        painter->drawText(QPointF(r.right() - 14, r.top() + 12), QStringLiteral("⏭"));
    }

    // The selected fill alone differs too little from the normal one to be seen at a glance.
    if (isSelected()) {
        painter->setPen(QPen(canvas_color(CanvasColor::SELECTION), SELECTION_PEN));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(
            r.adjusted(-SELECTION_GAP, -SELECTION_GAP, SELECTION_GAP, SELECTION_GAP), SELECTION_GAP,
            SELECTION_GAP);
    }
}

QVariant SimpleNodeItem::itemChange(GraphicsItemChange change, const QVariant& value) {
    // Selection changes the fill, so the brush is refreshed; every change is also passed to
    // _follow_item_change.
    if (change == ItemSelectedHasChanged)
        update_theme();
    _follow_item_change(change);
    return QGraphicsRectItem::itemChange(change, value);
}

void SimpleNodeItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    // The joint-drag handler sees the press first; the default select and move runs only when it
    // returns false, and the move and release handlers below follow the same pattern.
    if (!_joint_drag_press(event))
        QGraphicsRectItem::mousePressEvent(event);
}

void SimpleNodeItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (!_joint_drag_move(event))
        QGraphicsRectItem::mouseMoveEvent(event);
}

void SimpleNodeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (!_joint_drag_release(event))
        QGraphicsRectItem::mouseReleaseEvent(event);
}

} // namespace orvane
