/*
 * Lists node entries under category entries and lets the user drag, click or right-click them. A
 * node entry is a child item with a non-empty name in Qt::UserRole, so top-level category items
 * never count. A left press stores its position, and a move farther than the platform's drag
 * distance starts a copy drag whose text is the current item's name. A click on a node entry emits
 * library_node_selected. A right-click on an entry under a listed custom category, or flagged with
 * CUSTOM_NODE_ROLE, emits node_right_clicked in place of the default menu.
 */
#include "ui/widgets/draggable_node_tree.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

namespace orvane {

DraggableNodeTree::DraggableNodeTree(QWidget* parent) : QTreeWidget(parent) {
    setHeaderHidden(true);
    setDragEnabled(true);
    connect(this, &QTreeWidget::itemClicked, this, &DraggableNodeTree::_on_item_clicked);
}

void DraggableNodeTree::set_custom_categories(const QStringList& names) {
    _custom_categories = names;
}

QString DraggableNodeTree::node_name_of(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).toString() : QString();
}

bool DraggableNodeTree::is_node_entry(const QTreeWidgetItem* item) {
    // Needs both a parent and a name; either one alone is not enough.
    return item && item->parent() && !node_name_of(item).isEmpty();
}

void DraggableNodeTree::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        _drag_start_position = event->position().toPoint();
    QTreeWidget::mousePressEvent(event);
}

void DraggableNodeTree::mouseMoveEvent(QMouseEvent* event) {
    // The start point is recorded only by a left press, so a drag needs a left press first.
    if ((event->buttons() & Qt::LeftButton) && _drag_start_position) {
        const int distance = (event->position().toPoint() - *_drag_start_position).manhattanLength();
        // The name comes from the current item, not the item under the pointer, and a category
        // entry gives an empty name and no drag.
        const QString name = node_name_of(currentItem());
        if (distance > QApplication::startDragDistance() && !name.isEmpty()) {
            auto* mime = new QMimeData();
            mime->setText(name);
            auto* drag = new QDrag(this);
            drag->setMimeData(mime);
            // exec runs until the drop ends, after which the selection is cleared and the move is
            // not passed on.
            drag->exec(Qt::CopyAction);
            clearSelection();
            return;
        }
    }
    QTreeWidget::mouseMoveEvent(event);
}

void DraggableNodeTree::contextMenuEvent(QContextMenuEvent* event) {
    QTreeWidgetItem* item = itemAt(event->pos());
    if (!item)
        return;
    // Entries under a custom category, or flagged as custom anywhere, get the signal; any other
    // item falls through to the default context menu.
    if (is_node_entry(item) && (_custom_categories.contains(item->parent()->text(0)) ||
                                item->data(0, CUSTOM_NODE_ROLE).toBool())) {
        Q_EMIT node_right_clicked(node_name_of(item), event->globalPos());
        return;
    }
    QTreeWidget::contextMenuEvent(event);
}

void DraggableNodeTree::_on_item_clicked(QTreeWidgetItem* item, int) {
    if (is_node_entry(item))
        Q_EMIT library_node_selected(node_name_of(item));
}

} // namespace orvane
