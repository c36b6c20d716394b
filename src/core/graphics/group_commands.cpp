/*
 * Records changes to node groups for undo by comparing group layouts, each a list of group names
 * with sorted member ids. GroupEditRecorder takes the layout of the groups touching some nodes
 * before an edit. Its commit compares that with the layout after the edit and pushes one
 * GroupLayoutCommand if they differ. That command skips its first redo, and its undo and later
 * redos rebuild a layout with apply_group_layout. Groups are found again by member ids, not
 * pointers, so a group that has been remade still matches. Renames use a separate mergeable
 * command.
 */
#include "core/graphics/group_commands.h"

#include "core/graphics/canvas_history.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/node_group.h"

#include <QGraphicsScene>
#include <algorithm>

namespace orvane {

namespace {

QList<qint64> member_ids(const NodeGroup* group) {
    // Sorting makes equal member sets compare equal, and std::includes in apply_group_layout needs
    // sorted ranges.
    QList<qint64> ids;
    for (QGraphicsItem* item : group->nodes())
        if (CanvasNode* node = as_canvas_node(item))
            ids << node->node_id;
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Found through the members rather than the scene's item list, which would sort every item.
QList<NodeGroup*> groups_touching(const QGraphicsScene* scene, const QSet<qint64>& touching) {
    QList<NodeGroup*> groups;
    if (!scene)
        return groups;
    for (qint64 id : touching) {
        CanvasNode* node = CanvasNode::find(id);
        // A node whose parent group is not a NodeGroup is passed over.
        auto* group = node ? dynamic_cast<NodeGroup*>(node->_parent_group) : nullptr;
        // A group is listed once even when several touched nodes belong to it.
        if (group && group->scene() == scene && !groups.contains(group))
            groups << group;
    }
    return groups;
}

// Every rename command shares this id, so the undo stack offers consecutive renames to mergeWith.
constexpr int RENAME_ID = 0x4f53;

class GroupRenameCommand : public QUndoCommand {
public:
    GroupRenameCommand(QList<qint64> ids, QString before, QString after, int merge_epoch)
        : QUndoCommand(QStringLiteral("重命名组")), _ids(std::move(ids)),
          _before(std::move(before)), _after(std::move(after)), _merge_epoch(merge_epoch) {}
    void redo() override { _apply(_after); }
    void undo() override { _apply(_before); }
    int id() const override { return RENAME_ID; }
    bool mergeWith(const QUndoCommand* other) override {
        // The cast holds because the undo stack only merges commands that report the same id.
        const auto* next = static_cast<const GroupRenameCommand*>(other);
        // Example: A→B followed by B→C on the same group in one epoch merges into A→C. A→B
        // followed by B→A merges into A→A, is marked obsolete and is dropped by the stack.
        if (next->_ids != _ids || next->_merge_epoch != _merge_epoch || next->_before != _after)
            return false;
        _after = next->_after;
        setObsolete(_after == _before);
        return true;
    }

private:
    void _apply(const QString& name) {
        // The group is looked up by ids on each call, so the command still works after another
        // undo has remade the group.
        NodeGroup* group = find_group(_ids);
        if (group && group->group_name() != name)
            group->set_group_name(name);
    }
    QList<qint64> _ids;
    QString _before, _after;
    int _merge_epoch;
};

} // namespace

QList<GroupRecord> group_layout(const QGraphicsScene* scene, const QSet<qint64>& touching) {
    QList<GroupRecord> layout;
    for (NodeGroup* group : groups_touching(scene, touching))
        layout << GroupRecord{group->group_name(), member_ids(group)};
    return layout;
}

NodeGroup* find_group(const QList<qint64>& ids) {
    for (qint64 id : ids) {
        CanvasNode* node = CanvasNode::find(id);
        auto* group = node ? dynamic_cast<NodeGroup*>(node->_parent_group) : nullptr;
        // Only an exact member list matches; a group that has gained or lost members is not found.
        if (group && member_ids(group) == ids)
            return group;
    }
    return nullptr;
}

void apply_group_layout(QGraphicsScene* scene, const QList<GroupRecord>& layout,
                        const QSet<qint64>& touching) {
    if (!scene)
        return;
    QList<GroupRecord> wanted = layout;
    auto on_scene = [scene](qint64 id) -> QGraphicsItem* {
        CanvasNode* node = CanvasNode::find(id);
        return node && node->graphics_item()->scene() == scene ? node->graphics_item() : nullptr;
    };
    for (NodeGroup* group : groups_touching(scene, touching)) {
        const QList<qint64> ids = member_ids(group);
        // A group that lost members to the edit takes them back rather than being made anew.
        const auto match = std::find_if(wanted.begin(), wanted.end(), [&ids](const GroupRecord& r) {
            // Example: a group holding {2, 5} matches a wanted record {2, 5, 7} and gets 7 back.
            // An empty group matches nothing and is disbanded.
            return !ids.isEmpty() &&
                   std::includes(r.ids.begin(), r.ids.end(), ids.begin(), ids.end());
        });
        if (match == wanted.end()) {
            group->disband();
            continue;
        }
        for (qint64 id : match->ids)
            if (QGraphicsItem* item = on_scene(id); item && !ids.contains(id))
                group->add_node(item);
        if (group->group_name() != match->name)
            group->set_group_name(match->name);
        // Each record serves at most one existing group; records left over are built as new groups
        // below.
        wanted.erase(match);
    }
    for (const GroupRecord& record : std::as_const(wanted)) {
        QList<QGraphicsItem*> members;
        for (qint64 id : record.ids)
            if (QGraphicsItem* item = on_scene(id))
                members << item;
        // A record with none of its nodes on this scene makes no group.
        if (members.isEmpty())
            continue;
        auto* group = new NodeGroup(members, record.name);
        scene->addItem(group);
    }
}

GroupLayoutCommand::GroupLayoutCommand(QGraphicsScene* scene, QList<GroupRecord> before,
                                       QList<GroupRecord> after, QSet<qint64> touching,
                                       const QString& text, QUndoCommand* parent)
    : QUndoCommand(text, parent), _scene(scene), _before(std::move(before)),
      _after(std::move(after)), _touching(std::move(touching)) {}

void GroupLayoutCommand::redo() {
    // push calls redo after the edit has already happened, so the first call is skipped.
    if (std::exchange(_first, false))
        return;
    apply_group_layout(_scene, _after, _touching);
}

void GroupLayoutCommand::undo() {
    apply_group_layout(_scene, _before, _touching);
}

GroupEditRecorder::GroupEditRecorder(QGraphicsScene* scene, const QList<qint64>& node_ids,
                                     const QString& text)
    : _scene(scene), _text(text), _active(CanvasHistory::recording(scene) != nullptr) {
    if (!_active)
        return;
    // The members of the groups found are added to the set, so the after-layout still reaches
    // those groups even if they lose the edited nodes.
    _touching = QSet<qint64>(node_ids.begin(), node_ids.end());
    _before = group_layout(scene, _touching);
    for (const GroupRecord& record : std::as_const(_before))
        for (qint64 id : record.ids)
            _touching.insert(id);
}

void GroupEditRecorder::commit() {
    // Recording may have stopped since construction; in that case nothing is pushed.
    CanvasHistory* history = _active ? CanvasHistory::recording(_scene) : nullptr;
    if (!history)
        return;
    const QList<GroupRecord> after = group_layout(_scene, _touching);
    // An edit that leaves the layout unchanged adds no undo step.
    if (after == _before)
        return;
    history->push(new GroupLayoutCommand(_scene, _before, after, _touching, _text));
}

void disband_group_recorded(NodeGroup* group) {
    if (!group)
        return;
    // The recorder is built over the group's members before disband, so the before-layout still
    // includes the group.
    GroupEditRecorder recorder(group->scene(), member_ids(group), QStringLiteral("解散组"));
    group->disband();
    recorder.commit();
}

void record_group_rename(NodeGroup* group, const QString& before) {
    if (!group || group->group_name() == before)
        return;
    CanvasHistory* history = CanvasHistory::recording(group->scene());
    const QList<qint64> ids = member_ids(group);
    // A group with no members has no ids to find it by later, so its rename is not recorded.
    if (history && !ids.isEmpty())
        history->push(
            new GroupRenameCommand(ids, before, group->group_name(), history->merge_epoch()));
}

} // namespace orvane
