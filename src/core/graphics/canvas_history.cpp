/*
 * Maps each scene to its history in a static table, so any editor can find the history from the
 * scene alone. Push, undo, redo and clear all run the stack inside an Applying guard. While that
 * guard is up, recording() returns nullptr, so the canvas changes a command makes are never
 * recorded as new edits. Index changes caused by undo and redo are announced as restored(), but
 * those caused by a push are not. A drag is bracketed by begin_moves, which notes node positions
 * by id, and end_moves, which turns the changed positions into one MoveNodesCommand.
 */
#include "core/graphics/canvas_history.h"

#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/node_group.h"

#include <QGraphicsScene>
#include <QHash>
#include <QUndoStack>

namespace orvane {

namespace {
// Scenes and their histories; items and histories live on the GUI thread, and so does this.
QHash<const QGraphicsScene*, CanvasHistory*>& histories() {
    static QHash<const QGraphicsScene*, CanvasHistory*> table;
    return table;
}
} // namespace

CanvasHistory::CanvasHistory(QGraphicsScene* scene, QObject* parent)
    : QObject(parent), _scene(scene), _stack(new QUndoStack(this)) {
    histories().insert(scene, this);
    // The entry is dropped only if it still names this history, so a history registered later for
    // the same scene is left in place.
    connect(scene, &QObject::destroyed, this, [this, scene] {
        if (histories().value(scene) == this)
            histories().remove(scene);
    });
    connect(_stack, &QUndoStack::indexChanged, this, [this] {
        // A push also moves the index; _pushing keeps a new edit from being reported as a restore.
        if (!_pushing)
            Q_EMIT restored();
    });
}

CanvasHistory::~CanvasHistory() {
    // Every entry naming this history is erased rather than looking up _scene, because that
    // pointer may already be null once the scene is gone.
    for (auto it = histories().begin(); it != histories().end();) {
        if (it.value() == this)
            it = histories().erase(it);
        else
            ++it;
    }
    // The commands' items must go while the stack still stands (they are not in any scene).
    // Nobody is told: the window that listens is being destroyed too.
    _stack->blockSignals(true);
    // Deleting the commands may change items, and the guard keeps those changes from being
    // recorded while the stack is cleared.
    Applying applying(this);
    _stack->clear();
}

QGraphicsScene* CanvasHistory::scene() const {
    return _scene;
}

CanvasHistory* CanvasHistory::of(const QGraphicsScene* scene) {
    return scene ? histories().value(scene) : nullptr;
}

CanvasHistory* CanvasHistory::recording(const QGraphicsScene* scene) {
    CanvasHistory* history = of(scene);
    return history && !history->is_applying() ? history : nullptr;
}

void CanvasHistory::push(QUndoCommand* command) {
    _pushing = true;
    {
        // The command's first redo runs under the guard, so the edit it replays is not recorded a
        // second time.
        Applying applying(this);
        _stack->push(command);
    }
    _pushing = false;
}

void CanvasHistory::undo() {
    // A new epoch stops a later field edit from merging into a command from before the undo.
    ++_merge_epoch;
    Applying applying(this);
    _stack->undo();
}

void CanvasHistory::redo() {
    ++_merge_epoch;
    Applying applying(this);
    _stack->redo();
}

void CanvasHistory::clear() {
    Applying applying(this);
    _stack->clear();
}

void CanvasHistory::begin_moves(QGraphicsItem* pressed) {
    _positions_before_drag.clear();
    if (!_scene)
        return;
    auto note = [this](QGraphicsItem* item) {
        if (CanvasNode* node = as_canvas_node(item))
            _positions_before_drag.insert(node->node_id, item->pos());
    };
    // Only what a drag from this press can move is looked at: a click on a large canvas must
    // not visit every item.
    QList<QGraphicsItem*> candidates = _scene->selectedItems();
    // The pressed item and all its ancestors are candidates, so a press on a child part still
    // notes the node that owns it.
    for (QGraphicsItem* item = pressed; item; item = item->parentItem())
        candidates << item;
    for (QGraphicsItem* item : std::as_const(candidates)) {
        note(item);
        NodeGroup* group = dynamic_cast<NodeGroup*>(item);
        // A node that is not itself a group contributes the members of the group it belongs to, if
        // that group is a NodeGroup.
        if (CanvasNode* node = as_canvas_node(item); node && !group)
            group = dynamic_cast<NodeGroup*>(node->_parent_group);
        if (group)
            for (QGraphicsItem* member : group->nodes())
                note(member);
    }
}

void CanvasHistory::end_moves() {
    // Taking the map empties it even on the early return, so a stale drag never leaks into the
    // next one.
    const QHash<qint64, QPointF> before = std::exchange(_positions_before_drag, {});
    if (!_scene || is_applying())
        return;
    QList<MoveNodesCommand::Move> moves;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        CanvasNode* node = CanvasNode::find(it.key());
        // Nodes deleted during the drag, or now in another scene, are skipped.
        if (!node || node->graphics_item()->scene() != _scene)
            continue;
        const QPointF now = node->graphics_item()->pos();
        // A node that ended where it started gives no move; if none moved, nothing is pushed.
        if (now != it.value())
            moves << MoveNodesCommand::Move{it.key(), it.value(), now};
    }
    if (!moves.isEmpty())
        push(new MoveNodesCommand(moves));
}

CanvasHistory::Applying::Applying(CanvasHistory* history) : history(history) {
    // A counter rather than a flag keeps nested guards balanced; the QPointer makes the destructor
    // harmless if the history is already gone.
    if (history)
        ++history->_applying;
}

CanvasHistory::Applying::~Applying() {
    if (history)
        --history->_applying;
}

} // namespace orvane
