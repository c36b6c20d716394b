/*
 * Builds a two-level tree of categories and their custom nodes, each row with a checkbox, and
 * keeps category ticks and the selected-node count in step with the user's clicks. On export the
 * ticked node rows become per-category selections that are built into one JSON plugin and written
 * to a chosen file. Node rows carry NODE_ROLE, which tells them apart from category rows and from
 * the disabled placeholder row shown when no custom node exists. The tree must be filled before
 * itemChanged is connected, and each path that changes ticks ends by refreshing the count label.
 */
#include "ui/dialogs/node_plugin_export_dialog.h"

#include "core/nodes/node_library.h"
#include "storage/node_plugin.h"
#include "storage/plugin_dependencies.h"

#include <QDateTime>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace orvane {

namespace {

// Set only on node rows; category and placeholder rows leave it unset, so toBool gives false for
// them.
constexpr int NODE_ROLE = Qt::UserRole; // true on node rows

const QString TREE_STYLE = QStringLiteral("QTreeWidget { border: 1px solid #444; border-radius: "
                                          "4px; }\nQTreeWidget::item { padding: 5px; }\n"
                                          "QTreeWidget::item:selected { background: #3a3a4a; }");

bool is_node_row(const QTreeWidgetItem* item) {
    return item->data(0, NODE_ROLE).toBool();
}

} // namespace

// A fixed-size modal dialog; it is accepted only after a plugin file was written and rejected by
// the cancel button.
NodePluginExportDialog::NodePluginExportDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("导出节点插件"));
    setModal(true);
    setMinimumSize(650, 550);
    resize(750, 600);
    auto* layout = new QVBoxLayout(this);

    auto* title = new QLabel(QStringLiteral("选择要导出的自定义节点："), this);
    title->setStyleSheet(QStringLiteral("font-weight: bold; font-size: 14px;"));
    layout->addWidget(title);
    auto* hint = new QLabel(QStringLiteral("提示：节点将按分类结构导出，导入时会保留分类层级关系。"
                                           "第三方库依赖将自动解析。"),
                            this);
    hint->setStyleSheet(QStringLiteral("color: #888; font-size: 11px;"));
    hint->setWordWrap(true);
    layout->addWidget(hint);

    tree = new QTreeWidget(this);
    tree->setHeaderLabels(
        {QStringLiteral("节点名称"), QStringLiteral("类型"), QStringLiteral("依赖库")});
    tree->setColumnWidth(0, 200);
    tree->setColumnWidth(1, 80);
    tree->setColumnWidth(2, 150);
    tree->setStyleSheet(TREE_STYLE);
    layout->addWidget(tree);

    count_label = new QLabel(this);
    count_label->setStyleSheet(QStringLiteral("color: #4CAF50; font-weight: bold;"));
    layout->addWidget(count_label);

    auto* buttons = new QHBoxLayout();
    select_all_button = new QPushButton(QStringLiteral("全选"), this);
    deselect_all_button = new QPushButton(QStringLiteral("取消全选"), this);
    export_button = new QPushButton(QStringLiteral("📦 导出插件包"), this);
    export_button->setObjectName(QStringLiteral("btn_primary"));
    cancel_button = new QPushButton(QStringLiteral("取消"), this);
    buttons->addWidget(select_all_button);
    buttons->addWidget(deselect_all_button);
    buttons->addStretch();
    buttons->addWidget(export_button);
    buttons->addWidget(cancel_button);
    layout->addLayout(buttons);

    connect(select_all_button, &QPushButton::clicked, this, [this] { _set_all(true); });
    connect(deselect_all_button, &QPushButton::clicked, this, [this] { _set_all(false); });
    connect(export_button, &QPushButton::clicked, this, &NodePluginExportDialog::_export_plugin);
    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);

    // The tree is filled before itemChanged is connected, so setting the initial unchecked states
    // does not run _on_item_changed; _update_count then shows zero.
    _load_custom_nodes();
    connect(tree, &QTreeWidget::itemChanged, this, &NodePluginExportDialog::_on_item_changed);
    _update_count();
}

// The match is exact and case-sensitive: "a.json" stays as it is, "a" becomes "a.json" and
// "a.JSON" becomes "a.JSON.json".
QString NodePluginExportDialog::with_json_suffix(const QString& path) {
    return path.endsWith(QLatin1String(".json")) ? path : path + QStringLiteral(".json");
}

void NodePluginExportDialog::_load_custom_nodes() {
    for (const QString& category : custom_node_categories()) {
        const CategoryNodes custom = custom_nodes_in(category);
        const CategoryNodes* nodes = &custom;
        // A category without custom nodes gets no row, so every category row has at least one node
        // child.
        if (nodes->isEmpty())
            continue;
        auto* category_item =
            new QTreeWidgetItem(tree, {category, QStringLiteral("分类"), QString()});
        category_item->setFlags(category_item->flags() | Qt::ItemIsUserCheckable);
        category_item->setCheckState(0, Qt::Unchecked);
        for (const auto& [name, function] : *nodes) {
            // A node without a function is passed an empty source, and its third column then shows
            // whatever node_dependencies gives for that.
            const QStringList dependencies =
                node_dependencies(function ? function->source : QString());
            auto* node_item = new QTreeWidgetItem(
                category_item, {name, QStringLiteral("自定义节点"),
                                dependencies.isEmpty() ? QStringLiteral("无")
                                                       : dependencies.join(QStringLiteral(", "))});
            node_item->setData(0, NODE_ROLE, true);
            node_item->setFlags(node_item->flags() | Qt::ItemIsUserCheckable);
            node_item->setCheckState(0, Qt::Unchecked);
        }
        category_item->setExpanded(true);
    }
    // The placeholder row has no checkable flag and is disabled, so _set_all skips it and
    // _ticked_nodes finds no children under it.
    if (tree->topLevelItemCount() == 0) {
        auto* empty = new QTreeWidgetItem(tree, {QStringLiteral("暂无自定义节点可导出")});
        empty->setDisabled(true);
    }
}

// Only column 0 holds checkboxes. A category's new state is copied to all its children with the
// tree's signals blocked, so these changes do not call this slot again; ticking a single node
// leaves its category's box as it was.
void NodePluginExportDialog::_on_item_changed(QTreeWidgetItem* item, int column) {
    if (column != 0)
        return;
    if (!is_node_row(item)) {
        const Qt::CheckState state = item->checkState(0);
        const QSignalBlocker blocker(tree);
        for (int i = 0; i < item->childCount(); ++i)
            item->child(i)->setCheckState(0, state);
    }
    _update_count();
}

void NodePluginExportDialog::_set_all(bool ticked) {
    // Blocking signals keeps _on_item_changed from running once per row; the count is refreshed
    // once at the end instead.
    const QSignalBlocker blocker(tree);
    const Qt::CheckState state = ticked ? Qt::Checked : Qt::Unchecked;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* category = tree->topLevelItem(i);
        if (!(category->flags() & Qt::ItemIsUserCheckable))
            continue;
        category->setCheckState(0, state);
        for (int j = 0; j < category->childCount(); ++j)
            category->child(j)->setCheckState(0, state);
    }
    _update_count();
}

// Only second-level rows are read, so category ticks themselves never count; the order is tree
// order, category by category.
QList<QTreeWidgetItem*> NodePluginExportDialog::_ticked_nodes() const {
    QList<QTreeWidgetItem*> ticked;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* category = tree->topLevelItem(i);
        for (int j = 0; j < category->childCount(); ++j)
            if (category->child(j)->checkState(0) == Qt::Checked)
                ticked << category->child(j);
    }
    return ticked;
}

void NodePluginExportDialog::_update_count() {
    count_label->setText(QStringLiteral("已选择 %1 个节点").arg(_ticked_nodes().size()));
}

void NodePluginExportDialog::_export_plugin() {
    const QList<QTreeWidgetItem*> ticked = _ticked_nodes();
    if (ticked.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("请至少选择一个节点进行导出。"));
        return;
    }
    QList<PluginCategorySelection> selection;
    // Ticked rows arrive grouped by category in tree order, so a new selection entry starts
    // whenever the category changes: ticks A/x, A/y, B/z give [{A, [x, y]}, {B, [z]}].
    for (QTreeWidgetItem* node : ticked) {
        const QString category = node->parent()->text(0);
        if (selection.isEmpty() || selection.last().category != category)
            selection.append({category, {}});
        selection.last().nodes << node->text(0);
    }

    // The proposed file name carries the current local time to the second in the form
    // yyyyMMdd_HHmmss, so two exports made a second apart get different names.
    const QString proposed =
        QStringLiteral("node_plugin_%1.json")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")));
    QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存节点插件包"), proposed,
                                     QStringLiteral("JSON Files (*.json);;All Files (*)"));
    // A cancelled file dialog gives an empty path: nothing is written and the dialog stays open
    // with its ticks.
    if (path.isEmpty())
        return;
    // The suffix is added after the file dialog, so a name typed without ".json" is still saved
    // with it.
    path = with_json_suffix(path);

    // The node count passed is the number of ticked rows, the same number the success box shows.
    const Json plugin =
        build_node_plugin(selection, static_cast<int>(ticked.size()), plugin_timestamp());
    QString error;
    // On a write failure the error box appears and the dialog stays open, so the export can be
    // tried again with another path.
    if (!write_node_plugin(path, plugin, &error)) {
        QMessageBox::critical(this, QStringLiteral("导出失败"),
                              QStringLiteral("导出失败:\n") + error);
        return;
    }
    // The dependency list is read back from the built plugin rather than from the tree's third
    // column.
    const QStringList dependencies = plugin_dependencies(plugin);
    const QString dep_info =
        dependencies.isEmpty()
            ? QString()
            : QStringLiteral("\n\n包含 %1 个第三方库依赖：").arg(dependencies.size()) +
                  dependencies.join(QStringLiteral(", "));
    QMessageBox::information(
        this, QStringLiteral("导出成功"),
        QStringLiteral("已成功导出 %1 个节点到:\n%2").arg(ticked.size()).arg(path) + dep_info);
    accept();
}

} // namespace orvane
