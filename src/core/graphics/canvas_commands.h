#pragma once

#include "core/graphics/group_commands.h"
#include "core/nodes/param_value.h"

#include <QList>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUndoCommand>

class QGraphicsItem;
class QGraphicsScene;
class QUndoStack;

// The undoable edits of the canvas. Commands never keep pointers to items that another command
// may delete: nodes are named by their `node_id` and found again with CanvasNode::find, wires by
// their two ends. Items taken off the canvas are kept alive by the command that took them (out
// of the scene) and deleted with it. Whatever a command cannot find any more, it leaves alone.
namespace orvane {

class CanvasNode;
class ConnectionItem;

// A wire by its ends: the output port of one node and the input port of another.
struct WireRef {
    qint64 from_node = 0;
    QString from_port;
    qint64 to_node = 0;
    QString to_port;
    bool operator==(const WireRef&) const = default;
};
WireRef wire_ref(const ConnectionItem* wire);
// The finished wire with these ends, or nullptr.
ConnectionItem* find_wire(const WireRef& ref);

// What the property panel and the name editors change on a node: a function node's parameter
// values, a loop's or multithread node's name and settings. Applying a state sets it without
// the checks and lines of the editors (it was checked when it was made).
ParamValue node_state(CanvasNode* node);
void apply_node_state(CanvasNode* node, const ParamValue& state);

// Nodes put on the canvas or taken off it. A removal takes the nodes with their wires (both
// directions), their loop and group membership, position and stacking, and gives them all back
// on undo; an addition is the same the other way round. The first redo of an addition finds the
// nodes placed already.
class NodesCommand : public QUndoCommand {
public:
    enum class Kind { Addition, Removal };
    NodesCommand(QGraphicsScene* scene, const QList<qint64>& node_ids, Kind kind,
                 const QString& text, QUndoCommand* parent = nullptr);
    ~NodesCommand() override;

    void redo() override;
    void undo() override;

    // Whether the nodes are off the canvas (held by this command) right now.
    bool holding() const { return !_taken.isEmpty(); }
    // The function nodes it holds, for whoever must keep them in step with the catalogue.
    QList<QGraphicsItem*> held_items() const;

private:
    struct Taken {
        QGraphicsItem* item = nullptr; // owned while taken
        qint64 id = 0;
        QPointF pos;
        qreal z = 0;
        qint64 loop_id = 0;    // the loop the function node belonged to
        QList<qint64> members; // a loop's members
    };
    void _take();
    void _restore();

    QPointer<QGraphicsScene> _scene;
    QList<qint64> _ids;
    Kind _kind;
    bool _first = true;
    QList<Taken> _taken;
    QList<WireRef> _wires;
    QList<GroupRecord> _groups; // the groups around the nodes when they were taken
    QSet<qint64> _group_members;
};

// Nodes moved together by one drag.
class MoveNodesCommand : public QUndoCommand {
public:
    struct Move {
        qint64 id = 0;
        QPointF from, to;
    };
    explicit MoveNodesCommand(const QList<Move>& moves, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

private:
    void _apply(bool forward);
    QList<Move> _moves;
};

// Wires made or removed.
class WiresCommand : public QUndoCommand {
public:
    WiresCommand(QGraphicsScene* scene, const QList<WireRef>& wires, bool adding,
                 QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

private:
    void _set_present(bool present);
    QPointer<QGraphicsScene> _scene;
    QList<WireRef> _wires;
    bool _adding;
    bool _first = true;
};

// One field of one node edited: consecutive changes of the same field merge into one command.
class NodeStateCommand : public QUndoCommand {
public:
    static constexpr int ID = 0x4f52;
    NodeStateCommand(qint64 node_id, const QString& field, ParamValue before, ParamValue after,
                     const QString& text, int merge_epoch = 0, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;
    int id() const override { return ID; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    qint64 _node_id;
    QString _field;
    int _merge_epoch;
    ParamValue _before, _after;
};

// Every item held off the canvas by the commands of a stack.
QList<QGraphicsItem*> held_nodes(const QUndoStack* stack);

// Records an edit the user just made on a node (its state was `before`) in the scene's history,
// if it has one and the state changed.
void record_node_edit(CanvasNode* node, const ParamValue& before, const QString& field,
                      const QString& text);
// Records nodes the user just placed.
void record_added_nodes(QGraphicsScene* scene, const QList<QGraphicsItem*>& items,
                        const QString& text);

// Takes the nodes off the canvas as one command of the scene's history ("删除节点", "清空画布")
// and prints their lines; false, with nothing done, when the scene records no history.
bool remove_nodes_recorded(QGraphicsScene* scene, const QList<QGraphicsItem*>& nodes,
                           const QString& text);
// Records wires the user just made or removed.
void record_wires(QGraphicsScene* scene, const QList<WireRef>& wires, bool added);

} // namespace orvane
