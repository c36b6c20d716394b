#pragma once

class QGraphicsItem;

// The side of a node group that its member nodes and the canvas view talk to. The group item
// implements it; nodes keep a pointer to it in `_parent_group`.
namespace orvane {

class NodeGroupLink {
public:
    virtual ~NodeGroupLink() = default;
    virtual QGraphicsItem* group_item() = 0;
    // True while the group is being dragged by its header (it then moves its members itself).
    virtual bool is_header_dragging() const = 0;
    // A member moved: the group fits itself around its members again.
    virtual void on_node_moved(QGraphicsItem* node) = 0;
    // Takes a member out of the group (the node is about to be deleted).
    virtual void remove_node(QGraphicsItem* node) = 0;
    // Releases every member and takes the group out of the scene.
    virtual void disband() = 0;
};

} // namespace orvane
