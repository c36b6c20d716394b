#pragma once

#include <QPoint>
#include <QStringList>
#include <QTreeWidget>
#include <optional>

// The node catalogue as a tree: one entry per category, under it one entry per node carrying
// its display name. Node entries can be dragged onto the canvas (plain text payload); entries
// under custom categories offer a context menu through `node_right_clicked`.
namespace orvane {

class DraggableNodeTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit DraggableNodeTree(QWidget* parent = nullptr);

    void set_custom_categories(const QStringList& names);
    QStringList custom_categories() const { return _custom_categories; }

    // An entry whose data under this role is true is a custom node wherever it is filed (a
    // custom node under a built-in category is edited and deleted like any other).
    static constexpr int CUSTOM_NODE_ROLE = Qt::UserRole + 1;

    // The display name an entry carries; empty for category entries.
    static QString node_name_of(const QTreeWidgetItem* item);
    static bool is_node_entry(const QTreeWidgetItem* item);

Q_SIGNALS:
    void node_right_clicked(const QString& name, const QPoint& global_position);
    void library_node_selected(const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void _on_item_clicked(QTreeWidgetItem* item, int column);

    QStringList _custom_categories;
    std::optional<QPoint> _drag_start_position;
};

} // namespace orvane
