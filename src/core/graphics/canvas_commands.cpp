/*
 * Provides the undo-stack commands for canvas edits, plus the helpers that record them. Commands
 * find nodes and wires again by node id and port name rather than by pointer. A removal hands the
 * graphics items to a NodesCommand, which keeps each item's position, z value, loop membership,
 * wires and group layout, and puts them back on undo. The command deletes whatever items it still
 * holds when it is destroyed. Field edits are kept as before/after state objects and merged while
 * successive edits touch the same node, field and merge epoch.
 */
#include "core/graphics/canvas_commands.h"

#include "core/graphics/canvas_history.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/container_factory.h"
#include "core/graphics/loop_node_item.h"
#include "core/graphics/multithread_node_item.h"
#include "core/graphics/node_group_link.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"

#include <QGraphicsScene>
#include <QSet>
#include <QUndoStack>
#include <functional>

namespace orvane {

// A wire whose end port is null has no target, so the ref leaves the target fields at their
// defaults.
WireRef wire_ref(const ConnectionItem* wire) {
    WireRef ref;
    ref.from_node = wire->start_port->parent_node->node_id;
    ref.from_port = wire->start_port->port_name;
    if (wire->end_port) {
        ref.to_node = wire->end_port->parent_node->node_id;
        ref.to_port = wire->end_port->port_name;
    }
    return ref;
}

// The search starts from the target's input port. It returns null when the target node or port is
// gone, or when no wire there comes from the given output port.
ConnectionItem* find_wire(const WireRef& ref) {
    CanvasNode* to = CanvasNode::find(ref.to_node);
    PortItem* input = to ? to->input_port(ref.to_port) : nullptr;
    if (!input)
        return nullptr;
    for (ConnectionItem* wire : input->connections)
        if (wire->start_port->parent_node->node_id == ref.from_node &&
            wire->start_port->port_name == ref.from_port)
            return wire;
    return nullptr;
}

namespace {

// Makes the wire unless it exists, an end is gone or is not on the scene.
void make_wire(QGraphicsScene* scene, const WireRef& ref) {
    CanvasNode* from = CanvasNode::find(ref.from_node);
    CanvasNode* to = CanvasNode::find(ref.to_node);
    // The find_wire check makes this idempotent: making the same ref twice still leaves one wire.
    if (!from || !to || from->graphics_item()->scene() != scene ||
        to->graphics_item()->scene() != scene || find_wire(ref))
        return;
    PortItem* output = from->output_port(ref.from_port);
    PortItem* input = to->input_port(ref.to_port);
    if (output && input)
        connect_ports(output, input);
}

// A missing key or a non-string value gives the fallback. For example, a number stored under
// "name" keeps the current name.
QString text_of(const ParamValue& state, const char* key, const QString& fallback = QString()) {
    const auto it = state.find(key);
    return it != state.end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                : fallback;
}

// Only integer numbers count, so 2.5 under "thread_count" gives the fallback.
qint64 int_of(const ParamValue& state, const char* key, qint64 fallback) {
    const auto it = state.find(key);
    return it != state.end() && it->is_number_integer() ? it->get<qint64>() : fallback;
}

} // namespace

// Captures only the editable fields of each node kind; any other node gives an empty object.
// record_node_edit compares two of these states to decide whether anything changed.
ParamValue node_state(CanvasNode* node) {
    ParamValue state = ParamValue::object();
    if (auto* function = node_cast<SimpleNodeItem>(node)) {
        state["param_values"] = function->param_values;
        state["show_thumbnail"] = function->shows_thumbnail();
    } else if (auto* loop = node_cast<LoopNodeItem>(node)) {
        const LoopSettings& settings = loop->settings();
        state["name"] = loop->loop_name().toStdString();
        state["range_start"] = settings.range_start;
        state["range_end"] = settings.range_end;
        state["range_step"] = settings.range_step;
        state["list_data"] = settings.list_data.toStdString();
    } else if (auto* thread = node_cast<MultithreadNodeItem>(node)) {
        state["name"] = thread->node_name().toStdString();
        state["input_list"] = thread->input_list().toStdString();
        state["thread_count"] = thread->thread_count();
        state["return_order"] = thread->return_order().toStdString();
    }
    return state;
}

// A missing or mistyped key keeps the node's current value, so a partial state changes only what
// it names. The name setter runs only when the name actually differs.
void apply_node_state(CanvasNode* node, const ParamValue& state) {
    if (auto* function = node_cast<SimpleNodeItem>(node)) {
        const auto it = state.find("param_values");
        if (it != state.end())
            function->param_values = *it;
        const auto thumbnail = state.find("show_thumbnail");
        if (thumbnail != state.end() && thumbnail->is_boolean())
            function->set_shows_thumbnail(thumbnail->get<bool>());
    } else if (auto* loop = node_cast<LoopNodeItem>(node)) {
        LoopSettings settings = loop->settings();
        settings.range_start = int_of(state, "range_start", settings.range_start);
        settings.range_end = int_of(state, "range_end", settings.range_end);
        settings.range_step = int_of(state, "range_step", settings.range_step);
        settings.list_data = text_of(state, "list_data", settings.list_data);
        loop->set_settings(settings);
        const QString name = text_of(state, "name", loop->loop_name());
        if (name != loop->loop_name())
            loop->set_loop_name(name);
    } else if (auto* thread = node_cast<MultithreadNodeItem>(node)) {
        thread->set_input_list(text_of(state, "input_list", thread->input_list()).toStdString());
        thread->set_thread_count(int_of(state, "thread_count", thread->thread_count()));
        thread->set_return_order(
            text_of(state, "return_order", thread->return_order()).toStdString());
        const QString name = text_of(state, "name", thread->node_name());
        if (name != thread->node_name())
            thread->set_node_name(name);
    }
}

// ---- nodes added or removed ----

NodesCommand::NodesCommand(QGraphicsScene* scene, const QList<qint64>& node_ids, Kind kind,
                           const QString& text, QUndoCommand* parent)
    : QUndoCommand(text, parent), _scene(scene), _ids(node_ids), _kind(kind) {}

// _taken holds exactly the items this command has removed and not restored; they are deleted here.
NodesCommand::~NodesCommand() {
    // Members first: a loop deleted before them would have to tell each of them.
    QList<QGraphicsItem*> loops;
    for (const Taken& taken : std::as_const(_taken)) {
        if (taken.item->type() == graphics_type::LOOP_NODE)
            loops << taken.item;
        else
            delete taken.item;
    }
    qDeleteAll(loops);
}

// held_nodes gathers these from every command on a stack.
QList<QGraphicsItem*> NodesCommand::held_items() const {
    QList<QGraphicsItem*> items;
    for (const Taken& taken : _taken)
        items << taken.item;
    return items;
}

// An addition's first redo is the push itself, when the nodes are already on the scene, so it does
// nothing; later redos put the nodes back. A removal takes the nodes on every redo, the first
// included.
void NodesCommand::redo() {
    const bool first = std::exchange(_first, false);
    if (_kind == Kind::Removal)
        _take();
    else if (!first)
        _restore();
}

void NodesCommand::undo() {
    if (_kind == Kind::Removal)
        _restore();
    else
        _take();
}

void NodesCommand::_take() {
    // A take while items are already held does nothing, so the same nodes are never captured
    // twice.
    if (!_scene || !_taken.isEmpty())
        return;
    const bool print_lines = _kind == Kind::Removal;
    QSet<ConnectionItem*> seen_wires;
    // Group layout is captured for the given ids. Every id named in the returned records then
    // joins the member set that _restore hands back to apply_group_layout.
    _group_members = QSet<qint64>(_ids.begin(), _ids.end());
    _groups = group_layout(_scene, _group_members);
    for (const GroupRecord& record : std::as_const(_groups))
        for (qint64 id : record.ids)
            _group_members.insert(id);
    for (qint64 id : std::as_const(_ids)) {
        CanvasNode* node = CanvasNode::find(id);
        // Ids whose node is gone or sits on another scene are skipped.
        if (!node || node->graphics_item()->scene() != _scene)
            continue;
        Taken taken;
        taken.item = node->graphics_item();
        taken.id = id;
        taken.pos = taken.item->pos();
        taken.z = taken.item->zValue();
        // Loop membership is kept as ids on both sides, so _restore can relink a member and its
        // loop whichever of the two comes back with this command.
        if (auto* function = node_cast<SimpleNodeItem>(node)) {
            if (function->_parent_loop)
                taken.loop_id = function->_parent_loop->node_id;
        } else if (auto* loop = node_cast<LoopNodeItem>(node)) {
            for (SimpleNodeItem* member : loop->nodes())
                taken.members << member->node_id;
        }
        // Every wire once, whichever of its ends is taken.
        for (const QList<PortItem*>* ports : {&node->input_ports, &node->output_ports})
            for (PortItem* port : *ports)
                for (ConnectionItem* wire : port->connections)
                    if (!seen_wires.contains(wire)) {
                        seen_wires.insert(wire);
                        _wires << wire_ref(wire);
                    }
        _taken << taken;
    }
    // Every record is captured in the first pass, before anything is detached. Otherwise
    // remove_all_connections on an earlier node would hide shared wires from a later node's
    // capture.
    for (const Taken& taken : std::as_const(_taken)) {
        QGraphicsItem* item = taken.item;
        CanvasNode* node = as_canvas_node(item);
        release_container(item);
        if (auto* function = node_cast<SimpleNodeItem>(node); function && function->_parent_loop)
            function->_parent_loop->remove_node(function);
        node->remove_all_connections();
        if (node->_parent_group) {
            node->_parent_group->remove_node(item);
            node->_parent_group = nullptr;
        }
        if (QGraphicsScene* s = item->scene()) {
            // A joint drag under way must not move the item once it is gone.
            if (CanvasNode* dragged = as_canvas_node(s->mouseGrabberItem()))
                dragged->_selected_items_initial_pos.remove(item);
            item->setSelected(false);
            s->removeItem(item);
        }
        // Only removals print; undoing an addition removes the nodes silently.
        if (print_lines)
            print(QStringLiteral("已删除节点：") + shown_name(node->display_name()));
    }
}

void NodesCommand::_restore() {
    if (!_scene)
        return;
    // Emptying _taken means the destructor will no longer delete these items once they are back on
    // the scene, and a later _take can capture them again.
    const QList<Taken> taken_list = std::exchange(_taken, {});
    // Every item is added to the scene before any loop link or wire is made, because both checks
    // require the two ends to be on _scene.
    for (const Taken& taken : taken_list) {
        taken.item->setPos(taken.pos);
        taken.item->setZValue(taken.z);
        _scene->addItem(taken.item);
    }
    for (const Taken& taken : taken_list) {
        // A member joins only if it is on this scene and not already in a loop, so a node restored
        // together with its loop is linked only once.
        if (auto* loop = qgraphicsitem_cast<LoopNodeItem*>(taken.item)) {
            for (qint64 member_id : taken.members)
                if (auto* member = node_cast<SimpleNodeItem>(CanvasNode::find(member_id));
                    member && member->scene() == _scene && !member->_parent_loop)
                    loop->add_node(member);
        } else if (taken.loop_id) {
            auto* loop = node_cast<LoopNodeItem>(CanvasNode::find(taken.loop_id));
            auto* member = qgraphicsitem_cast<SimpleNodeItem*>(taken.item);
            if (loop && loop->scene() == _scene && member && !member->_parent_loop)
                loop->add_node(member);
        }
    }
    // A wire whose other end is missing or off the scene is skipped by make_wire. Clearing the
    // list lets the next take record wires afresh.
    for (const WireRef& ref : std::as_const(_wires))
        make_wire(_scene, ref);
    _wires.clear();
    apply_group_layout(_scene, std::exchange(_groups, {}), _group_members);
}

// ---- moves ----

MoveNodesCommand::MoveNodesCommand(const QList<Move>& moves, QUndoCommand* parent)
    : QUndoCommand(QStringLiteral("移动节点"), parent), _moves(moves) {}

void MoveNodesCommand::redo() {
    _apply(true);
}

void MoveNodesCommand::undo() {
    _apply(false);
}

// Nodes that no longer exist are skipped. Positions are absolute, so repeating redo or undo lands
// on the same place.
void MoveNodesCommand::_apply(bool forward) {
    for (const Move& move : std::as_const(_moves))
        if (CanvasNode* node = CanvasNode::find(move.id))
            node->graphics_item()->setPos(forward ? move.to : move.from);
}

// ---- wires ----

WiresCommand::WiresCommand(QGraphicsScene* scene, const QList<WireRef>& wires, bool adding,
                           QUndoCommand* parent)
    : QUndoCommand(adding ? QStringLiteral("添加连线") : QStringLiteral("删除连线"), parent),
      _scene(scene), _wires(wires), _adding(adding) {}

void WiresCommand::redo() {
    // The first redo runs on push and does nothing; the edit is taken to have already made or
    // removed the wires.
    if (std::exchange(_first, false))
        return;
    _set_present(_adding);
}

void WiresCommand::undo() {
    _set_present(!_adding);
}

// Nothing is made without a scene. Removal goes through find_wire, so a wire that is already gone
// is passed over.
void WiresCommand::_set_present(bool present) {
    for (const WireRef& ref : std::as_const(_wires)) {
        if (present) {
            if (_scene)
                make_wire(_scene, ref);
        } else if (ConnectionItem* wire = find_wire(ref)) {
            wire->remove_connection();
        }
    }
}

// ---- node fields ----

NodeStateCommand::NodeStateCommand(qint64 node_id, const QString& field, ParamValue before,
                                   ParamValue after, const QString& text, int merge_epoch,
                                   QUndoCommand* parent)
    : QUndoCommand(text, parent), _node_id(node_id), _field(field), _merge_epoch(merge_epoch),
      _before(std::move(before)), _after(std::move(after)) {}

// The whole captured state is applied, not only _field; a node that no longer exists is skipped.
void NodeStateCommand::redo() {
    if (CanvasNode* node = CanvasNode::find(_node_id))
        apply_node_state(node, _after);
}

void NodeStateCommand::undo() {
    if (CanvasNode* node = CanvasNode::find(_node_id))
        apply_node_state(node, _before);
}

// Merges only a continuation: same node, field and epoch, with the next edit starting where this
// one ended. For example, thread_count 4→5 followed by 5→4 merges to 4→4, which equals the start,
// so the command is marked obsolete.
bool NodeStateCommand::mergeWith(const QUndoCommand* other) {
    const auto* next = static_cast<const NodeStateCommand*>(other);
    if (next->_node_id != _node_id || next->_field != _field ||
        next->_merge_epoch != _merge_epoch || next->_before != _after)
        return false;
    _after = next->_after;
    setObsolete(_after == _before);
    return true;
}

// Visits every command on the stack and, recursively, their children.
QList<QGraphicsItem*> held_nodes(const QUndoStack* stack) {
    QList<QGraphicsItem*> items;
    std::function<void(const QUndoCommand*)> visit = [&](const QUndoCommand* command) {
        if (const auto* nodes = dynamic_cast<const NodesCommand*>(command))
            items << nodes->held_items();
        for (int i = 0; i < command->childCount(); ++i)
            visit(command->child(i));
    };
    for (int i = 0; stack && i < stack->count(); ++i)
        visit(stack->command(i));
    return items;
}

// before must be the node_state taken before the edit. Nothing is pushed without a recording
// history or when the state did not change.
void record_node_edit(CanvasNode* node, const ParamValue& before, const QString& field,
                      const QString& text) {
    if (!node)
        return;
    CanvasHistory* history = CanvasHistory::recording(node->graphics_item()->scene());
    if (!history)
        return;
    ParamValue after = node_state(node);
    if (after == before)
        return;
    history->push(new NodeStateCommand(node->node_id, field, before, std::move(after), text,
                                       history->merge_epoch()));
}

// Non-node items are skipped, and an empty id list pushes nothing. The push's redo does nothing
// for an addition, so the nodes must already be on the scene.
void record_added_nodes(QGraphicsScene* scene, const QList<QGraphicsItem*>& items,
                        const QString& text) {
    CanvasHistory* history = CanvasHistory::recording(scene);
    if (!history)
        return;
    QList<qint64> ids;
    for (QGraphicsItem* item : items)
        if (CanvasNode* node = as_canvas_node(item))
            ids << node->node_id;
    if (!ids.isEmpty())
        history->push(new NodesCommand(scene, ids, NodesCommand::Kind::Addition, text));
}

// Returns false only when no history records this scene, in which case nothing is removed.
// Otherwise it returns true even if nothing was pushed. When a command is pushed, its redo takes
// the nodes off at once.
bool remove_nodes_recorded(QGraphicsScene* scene, const QList<QGraphicsItem*>& nodes,
                           const QString& text) {
    CanvasHistory* history = CanvasHistory::recording(scene);
    if (!history)
        return false;
    QList<qint64> ids;
    for (QGraphicsItem* item : nodes)
        if (CanvasNode* node = as_canvas_node(item))
            ids << node->node_id;
    if (!ids.isEmpty())
        history->push(new NodesCommand(scene, ids, NodesCommand::Kind::Removal, text));
    return true;
}

// An empty list is ignored. Because the first redo does nothing, the wires must already be in the
// state that added describes.
void record_wires(QGraphicsScene* scene, const QList<WireRef>& wires, bool added) {
    if (wires.isEmpty())
        return;
    if (CanvasHistory* history = CanvasHistory::recording(scene))
        history->push(new WiresCommand(scene, wires, added));
}

} // namespace orvane
