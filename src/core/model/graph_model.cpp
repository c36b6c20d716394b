/*
 * Keeps node records in one list per kind. `_index` maps each id to its kind and its position in
 * that list, and `_stacking` holds every id, bottom first. Each add method takes the next id and
 * notes where the record will land. It then puts the id on top of the stacking and appends the
 * record. Lookups follow `_index` into the matching list and give null for an id they do not know.
 */
#include "core/model/graph_model.h"

namespace orvane {

namespace {

// Stamps the id onto the record before appending it and hands the same id back, so each add method
// can return this call directly.
template <typename Record> NodeId add_to(QList<Record>& list, Record record, NodeId id) {
    record.id = id;
    list.append(std::move(record));
    return id;
}

} // namespace

NodeId GraphModel::add_function_node(FunctionNodeRecord record) {
    const NodeId id = _next_id++;
    record.kind = ModelNodeKind::Function;
    // The current size is the index the appended record will take: with two records listed, the
    // new one lands at 2.
    _index.insert(id, {ModelNodeKind::Function, int(nodes.size())});
    _stacking.append(id);
    return add_to(nodes, std::move(record), id);
}

NodeId GraphModel::add_loop(LoopRecord record) {
    const NodeId id = _next_id++;
    // The kind comes from the settings, so a loop is indexed as either a range loop or a list
    // loop, and both kinds share the `loops` list.
    record.kind = record.settings.is_range_loop() ? ModelNodeKind::RangeLoop
                                                  : ModelNodeKind::ListLoop;
    _index.insert(id, {record.kind, int(loops.size())});
    _stacking.append(id);
    return add_to(loops, std::move(record), id);
}

NodeId GraphModel::add_multithread(MultithreadRecord record) {
    const NodeId id = _next_id++;
    record.kind = ModelNodeKind::Multithread;
    _index.insert(id, {ModelNodeKind::Multithread, int(multithread.size())});
    _stacking.append(id);
    return add_to(multithread, std::move(record), id);
}

void GraphModel::add_loop_member(NodeId loop, NodeId node) {
    const auto found = _index.constFind(loop);
    // An id that is unknown, or that belongs to a function or multithread node, is ignored. The
    // member id itself is not checked.
    if (found == _index.constEnd() || found->first == ModelNodeKind::Function ||
        found->first == ModelNodeKind::Multithread)
        return;
    QList<NodeId>& members = loops[found->second].members;
    // A node already listed is not added again, so each member appears once.
    if (members.contains(node))
        return;
    members.append(node);
    const qsizetype loop_at = _stacking.indexOf(loop);
    const qsizetype node_at = _stacking.indexOf(node);
    // Removing the loop first leaves `node_at` valid, since the loop sits above the node: the
    // stacking [A, N, L] becomes [A, L, N]. A node that is not stacked (-1), or is already above
    // the loop, changes nothing.
    if (node_at >= 0 && node_at < loop_at) {
        _stacking.removeAt(loop_at);
        _stacking.insert(node_at, loop);
    }
}

const ModelNode* GraphModel::node(NodeId id) const {
    const auto found = _index.constFind(id);
    if (found == _index.constEnd())
        return nullptr;
    switch (found->first) {
    case ModelNodeKind::Function:
        return &nodes.at(found->second);
    case ModelNodeKind::RangeLoop:
    case ModelNodeKind::ListLoop:
        return &loops.at(found->second);
    case ModelNodeKind::Multithread:
        return &multithread.at(found->second);
    }
    return nullptr;
}

ModelNode* GraphModel::node(NodeId id) {
    // Shares the lookup with the const overload. The object is non-const here, so the cast only
    // removes the const that overload added.
    return const_cast<ModelNode*>(std::as_const(*this).node(id));
}

const FunctionNodeRecord* GraphModel::function_node(NodeId id) const {
    const auto found = _index.constFind(id);
    // Loop and multithread ids give null here, not a record cast to the wrong type.
    if (found == _index.constEnd() || found->first != ModelNodeKind::Function)
        return nullptr;
    return &nodes.at(found->second);
}

} // namespace orvane
