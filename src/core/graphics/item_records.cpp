/*
 * Turns canvas nodes into ParamValue records. Each builder starts from the id and a type tag, adds
 * the position through with_position, and then adds the settings of its kind. A loop record nests
 * one function node record per member, so a function node is written the same way inside and
 * outside a loop.
 */
#include "core/graphics/item_records.h"

#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/simple_node_item.h"

namespace orvane {

namespace {

// Takes the entry by value and returns it, so callers move their record in and out; x and y are
// the pos() passed in, stored as doubles.
ParamValue with_position(ParamValue entry, const QPointF& pos) {
    entry["x"] = static_cast<double>(pos.x());
    entry["y"] = static_cast<double>(pos.y());
    return entry;
}

} // namespace

ParamValue function_node_record(const SimpleNodeItem* node) {
    ParamValue entry = {{"id", node->node_id}, {"type", node->name.toStdString()}};
    entry = with_position(std::move(entry), node->pos());
    // Parameters are written only when they form a non-empty object, so a node with no settings
    // gets no param_values key at all.
    if (node->param_values.is_object() && !node->param_values.empty())
        entry["param_values"] = node->param_values;
    // Written only when on, so that files of nodes without it stay as they were.
    if (node->shows_thumbnail())
        entry["show_thumbnail"] = true;
    return entry;
}

ParamValue loop_node_record(const LoopNodeItem* loop) {
    ParamValue entry = {{"id", loop->node_id},
                        {"type", "loop"},
                        {"loop_type", loop->loop_type().toStdString()},
                        {"loop_name", loop->loop_name().toStdString()}};
    entry = with_position(std::move(entry), loop->pos());
    // The range and list settings are both written whatever the loop's kind, matching the settings
    // object that carries both.
    entry["range_start"] = loop->settings().range_start_value();
    entry["range_end"] = loop->settings().range_end_value();
    entry["range_step"] = loop->settings().range_step_value();
    entry["list_data"] = loop->list_data().toStdString();
    // Member order follows loop->nodes(), which is read from a QSet, so the order of inner_nodes
    // is not defined.
    ParamValue inner = ParamValue::array();
    for (const SimpleNodeItem* node : loop->nodes())
        inner.push_back(function_node_record(node));
    entry["inner_nodes"] = std::move(inner);
    return entry;
}

ParamValue thread_node_record(const MultithreadNodeItem* node) {
    ParamValue entry = {{"id", node->node_id},
                        {"type", "multithread"},
                        {"node_name", node->node_name().toStdString()}};
    entry = with_position(std::move(entry), node->pos());
    entry["input_list"] = node->input_list().toStdString();
    entry["thread_count"] = node->thread_count();
    entry["return_order"] = node->return_order().toStdString();
    return entry;
}

} // namespace orvane
