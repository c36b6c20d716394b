#pragma once

#include <QDialog>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

// Lets the user tick custom nodes, grouped by their categories, and writes them with their
// third-party dependencies to a node plugin file. Accepted after a successful export.
namespace orvane {

class NodePluginExportDialog : public QDialog {
    Q_OBJECT
public:
    explicit NodePluginExportDialog(QWidget* parent = nullptr);

    QTreeWidget* tree = nullptr;
    QLabel* count_label = nullptr;
    QPushButton* select_all_button = nullptr;
    QPushButton* deselect_all_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* cancel_button = nullptr;

    // The path a chosen file name is written to: ".json" appended unless it ends so exactly.
    static QString with_json_suffix(const QString& path);

    void _export_plugin();

private:
    void _load_custom_nodes();
    void _on_item_changed(QTreeWidgetItem* item, int column);
    void _set_all(bool ticked);
    void _update_count();
    QList<QTreeWidgetItem*> _ticked_nodes() const;
};

} // namespace orvane
