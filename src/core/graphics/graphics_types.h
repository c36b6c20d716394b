#pragma once

#include <QGraphicsItem>

// The type numbers of every canvas item class, kept in one place so that they never collide.
// Each class returns its number from type(); code tells items apart with qgraphicsitem_cast or,
// for classes it does not include, by comparing type() with these numbers.
namespace orvane {

namespace graphics_type {
enum : int {
    PORT = QGraphicsItem::UserType + 1,
    CONNECTION = QGraphicsItem::UserType + 2,
    SIMPLE_NODE = QGraphicsItem::UserType + 3,
    LOOP_NODE = QGraphicsItem::UserType + 4, // range and list loops share their base's number
    MULTITHREAD_NODE = QGraphicsItem::UserType + 5,
    NODE_GROUP = QGraphicsItem::UserType + 6,
    SELECTION_RECT = QGraphicsItem::UserType + 7,
};
} // namespace graphics_type

// Function nodes, loops and multithread nodes: the items the band selects and Delete removes.
inline bool is_node_type(int type) {
    return type == graphics_type::SIMPLE_NODE || type == graphics_type::LOOP_NODE ||
           type == graphics_type::MULTITHREAD_NODE;
}

} // namespace orvane
