#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUndoCommand>

class QGraphicsScene;

// Undoable changes of node groups. A group is known by its members' node ids (groups come and
// go as they are disbanded and made again, their members stay), so a command finds the group
// it changed again after any number of undo and redo cycles.
namespace orvane {

class NodeGroup;

struct GroupRecord {
    QString name;
    QList<qint64> ids; // sorted
    bool operator==(const GroupRecord&) const = default;
};

// The groups of the scene that hold any of `touching`.
QList<GroupRecord> group_layout(const QGraphicsScene* scene, const QSet<qint64>& touching);
// Makes the groups holding any of `touching` those of `layout`: a group that matches no record
// is disbanded, a record that no group matches is made, a matching group takes the record's
// name. Members that are not on the scene are left out.
void apply_group_layout(QGraphicsScene* scene, const QList<GroupRecord>& layout,
                        const QSet<qint64>& touching);
// The group whose members are exactly `ids`, or nullptr.
NodeGroup* find_group(const QList<qint64>& ids);

// The groups around some nodes before and after an edit.
class GroupLayoutCommand : public QUndoCommand {
public:
    GroupLayoutCommand(QGraphicsScene* scene, QList<GroupRecord> before, QList<GroupRecord> after,
                       QSet<qint64> touching, const QString& text, QUndoCommand* parent = nullptr);
    void redo() override;
    void undo() override;

private:
    QPointer<QGraphicsScene> _scene;
    QList<GroupRecord> _before, _after;
    QSet<qint64> _touching;
    bool _first = true;
};

// Records an edit of the groups around some nodes ("创建组", "解散组"): made before the edit,
// `commit` after it pushes the command when the scene records a history and the groups changed.
class GroupEditRecorder {
public:
    GroupEditRecorder(QGraphicsScene* scene, const QList<qint64>& node_ids, const QString& text);
    void commit();

private:
    QGraphicsScene* _scene;
    QSet<qint64> _touching;
    QList<GroupRecord> _before;
    QString _text;
    bool _active;
};

// Disbands the group as one command of its scene's history ("解散组").
void disband_group_recorded(NodeGroup* group);

// Called by a group whose name the user changed (it was `before`); consecutive changes of one
// group's name merge.
void record_group_rename(NodeGroup* group, const QString& before);

} // namespace orvane
