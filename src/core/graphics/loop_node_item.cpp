/*
 * Holds a loop container's settings, member set and run state; the settings object does the
 * checking and iteration arithmetic, and these methods forward to it. Membership is kept on both
 * sides: add_node and remove_node update _nodes together with the member's _parent_loop, and the
 * destructor clears back-pointers that still name this loop. A membership change or a text layout
 * reruns _update_bounds, which fits the frame around its members.
 */
#include "core/graphics/loop_node_item.h"

#include "core/graphics/simple_node_item.h"
#include "core/nodes/container_ports.h"
#include "core/nodes/python_literal.h"
#include "utils/printing.h"
#include "utils/theme_manager.h"

#include <algorithm>

namespace orvane {

LoopNodeItem::LoopNodeItem(const QString& loop_name, const QString& loop_type, qreal x, qreal y)
    : ContainerNodeItem(loop_name, MIN_WIDTH, MIN_HEIGHT, MAX_NAME_WIDTH, x, y), _settings{
                                                                                     loop_type} {
    // The member initializer has already stored the kind, so the ports can be chosen here: a range
    // loop gets the range inputs, any other kind the list inputs.
    _finish_construction(is_range_loop() ? container_ports::range_loop_inputs()
                                         : container_ports::list_loop_inputs(),
                         container_ports::container_outputs());
}

LoopNodeItem::~LoopNodeItem() {
    // A member whose _parent_loop still points here would otherwise keep a dangling pointer; one
    // that already names another loop is left alone.
    for (SimpleNodeItem* node : std::as_const(_nodes))
        if (node->_parent_loop == this)
            node->_parent_loop = nullptr;
}

void LoopNodeItem::set_range_start(const ParamValue& value) {
    _settings.set_range_start(value);
}

void LoopNodeItem::set_range_end(const ParamValue& value) {
    _settings.set_range_end(value);
}

void LoopNodeItem::set_range_step(const ParamValue& value) {
    _settings.set_range_step(value);
}

void LoopNodeItem::set_list_data(const ParamValue& value) {
    _settings.set_list_data(value);
}

ParamValue LoopNodeItem::get_iterator_values() {
    return _settings.iterator_values(_name);
}

qint64 LoopNodeItem::iteration_count() const {
    return _settings.iteration_count();
}

ParamValue LoopNodeItem::first_iterator_values(qint64 limit) const {
    return _settings.first_iterator_values(limit);
}

void LoopNodeItem::set_settings(const LoopSettings& settings) {
    // The kind of a loop is fixed when it is made: its ports depend on it.
    const QString kind = _settings.loop_type;
    _settings = settings;
    _settings.loop_type = kind;
}

void LoopNodeItem::add_node(SimpleNodeItem* node) {
    // Null nodes and nodes already present are ignored, so adding a node twice changes nothing.
    if (!node || _nodes.contains(node))
        return;
    _nodes.insert(node);
    node->_parent_loop = this;
    // The frame is drawn under its members, whichever item was added to the scene first.
    if (node->scene() && node->scene() == scene())
        stackBefore(node);
    _update_bounds();
}

void LoopNodeItem::remove_node(SimpleNodeItem* node) {
    if (!node || !_nodes.remove(node))
        return;
    if (node->_parent_loop == this)
        node->_parent_loop = nullptr;
    // The frame keeps its size when the last member leaves.
    if (!_nodes.isEmpty())
        _update_bounds();
}

void LoopNodeItem::set_loop_results(ParamValue results) {
    _loop_results = std::move(results);
}

// The total comes from the iterator values: an array counts its elements, an object its keys, and
// a scalar gives 0.
void LoopNodeItem::reset_execution_state() {
    _loop_results = ParamValue::array();
    // An index of -1 means no iteration has started yet.
    _current_index = -1;
    const ParamValue values = get_iterator_values();
    _total_iterations = values.is_array() || values.is_object() ? int(values.size()) : 0;
}

QColor LoopNodeItem::_header_fill() const {
    QColor color = _parse_color(theme_manager().get_color(QStringLiteral("node_header_bg")),
                                QColor(Qt::black));
    // Alpha 80 out of 255 shows the theme header colour faintly; black is the fallback passed to
    // _parse_color.
    color.setAlpha(80);
    return color;
}

void LoopNodeItem::lay_out_text() {
    ContainerNodeItem::lay_out_text();
    _update_bounds();
}

void LoopNodeItem::_update_bounds() {
    // The flag turns any nested call made during the pass into a no-op until the pass ends.
    if (_updating_bounds)
        return;
    _updating_bounds = true;
    // With no members the frame returns to its minimum size at its current position.
    if (_nodes.isEmpty()) {
        setRect(0, 0, MIN_WIDTH, MIN_HEIGHT);
        _lay_out_name();
        update_port_positions();
        _updating_bounds = false;
        return;
    }
    QRectF united;
    bool first = true;
    for (SimpleNodeItem* node : std::as_const(_nodes)) {
        // Scene bounding rects are used, so the union is in scene coordinates.
        united = first ? node->sceneBoundingRect() : united.united(node->sceneBoundingRect());
        first = false;
    }
    // Members are padded by 20 on each side, with the header added on top. For example, members
    // spanning 300 by 120 at (100,200) give a rect of 340 by 160+HEADER_HEIGHT placed at (80,
    // 180-HEADER_HEIGHT), and the result never goes below the minimum size.
    const qreal width = std::max(united.width() + 40, MIN_WIDTH);
    const qreal height = std::max(united.height() + 40 + HEADER_HEIGHT, MIN_HEIGHT);
    setPos(united.left() - 20, united.top() - 20 - HEADER_HEIGHT);
    setRect(0, 0, width, height);
    _lay_out_name();
    update_port_positions();
    _updating_bounds = false;
}

} // namespace orvane
