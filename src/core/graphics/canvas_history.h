#pragma once

#include <QHash>
#include <QObject>
#include <QPointF>
#include <QPointer>

class QGraphicsItem;
class QGraphicsScene;
class QUndoCommand;
class QUndoStack;

// The edit history of one canvas: the undo stack of a scene, found from the scene by whatever
// edits it (the view, the property panel, the name editors, the loader's callers). Code working
// on a scene that has no history (tests of single parts, the command-line runner) records
// nothing. The owner (the main window) keeps it; it forgets its scene when the scene goes.
namespace orvane {

class CanvasHistory : public QObject {
    Q_OBJECT
public:
    CanvasHistory(QGraphicsScene* scene, QObject* parent);
    ~CanvasHistory() override;

    // The history of a scene, or nullptr when it has none.
    static CanvasHistory* of(const QGraphicsScene* scene);
    // The history that records an edit of the scene now: nullptr when the scene has none or
    // while one of its commands is being applied (whatever a command does is not a new edit).
    static CanvasHistory* recording(const QGraphicsScene* scene);

    QGraphicsScene* scene() const;
    QUndoStack* stack() const { return _stack; }

    // Pushes an edit; the command's first redo must leave the canvas as the edit left it.
    void push(QUndoCommand* command);
    void undo();
    void redo();
    // A fresh history (after an overwrite load): every command and every item it held goes.
    void clear();
    bool is_applying() const { return _applying > 0; }
    // Changes with every undo and redo: edits of one field merge only while it stays the same,
    // so that typing on after an undo starts a command of its own.
    int merge_epoch() const { return _merge_epoch; }

    // A press that may start a drag notes where the nodes it can move stand (the selection, the
    // pressed item, the members of the groups among them); the release records one command for
    // all the nodes it moved, however they were moved, and none when nothing moved.
    void begin_moves(QGraphicsItem* pressed = nullptr);
    void end_moves();

    // Set by commands while they change the canvas.
    struct Applying {
        explicit Applying(CanvasHistory* history);
        ~Applying();
        QPointer<CanvasHistory> history;
    };

Q_SIGNALS:
    // The canvas was changed by an undo or redo (not by a new edit): whatever shows an item's
    // values shows them again.
    void restored();

private:
    QPointer<QGraphicsScene> _scene;
    QUndoStack* _stack;
    int _applying = 0;
    int _merge_epoch = 0;
    bool _pushing = false;
    QHash<qint64, QPointF> _positions_before_drag;
};

} // namespace orvane
