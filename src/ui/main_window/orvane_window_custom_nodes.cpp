/*
 * Manages custom categories and custom nodes from the main window: creating a category, opening
 * the code and AI dialogs, the tree's right-click menu, and the edit and delete commands. Every
 * creation, edit or deletion rebuilds the tree and calls save_custom_nodes_after_change right
 * away. When an edit changes a node, every canvas node carrying the old name is rebound, and so is
 * every node held by the undo history. Rebinding records the node's wires by port name, rebuilds
 * its ports from the new function, and reconnects each recorded far port that is still usable to
 * the new port of the same name.
 */
#include "ui/main_window/orvane_window.h"

#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/canvas_node.h"
#include "core/graphics/connection_item.h"
#include "core/graphics/port_item.h"
#include "core/graphics/simple_node_item.h"
#include "core/nodes/node_library.h"
#include "core/nodes/shown_name.h"
#include "storage/custom_node_storage.h"
#include "ui/dialogs/ai_node_generator_dialog.h"
#include "ui/dialogs/custom_node_code_dialog.h"
#include "ui/main_window/property_panel.h"
#include "utils/printing.h"

#include <QGraphicsScene>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>

namespace orvane {

namespace {

// The wires of one node, by port name: the far port of each wire.
struct RecordedWires {
    QList<std::pair<QString, PortItem*>> inputs;  // input port name, start port
    QList<std::pair<QString, PortItem*>> outputs; // output port name, end port
};

// A port with three wires yields three entries, each repeating that port's name.
RecordedWires record_wires(SimpleNodeItem* node) {
    RecordedWires wires;
    for (PortItem* port : node->input_ports)
        for (ConnectionItem* wire : port->connections)
            wires.inputs.append({port->port_name, wire->start_port});
    for (PortItem* port : node->output_ports)
        for (ConnectionItem* wire : port->connections)
            wires.outputs.append({port->port_name, wire->end_port});
    return wires;
}

// A recorded port can be used again only while it is still in a scene; ports of the node being
// rebuilt are destroyed with their old version.
bool usable(PortItem* port, const SimpleNodeItem* rebuilt) {
    return port && port->parentItem() != rebuilt && port->scene() != nullptr;
}

void rebind_node(SimpleNodeItem* node, const QString& new_name) {
    const RecordedWires wires = record_wires(node);
    // The wires are removed before the ports are deleted, so that no wire is left pointing at a
    // deleted port.
    node->remove_all_connections();

    node->name = new_name;
    // When the new name has no function, the node keeps that name but is neither custom nor given
    // source code.
    node->func = get_node_function(new_name);
    node->is_custom_node = node->func && node->func->is_custom;
    node->source_code = node->is_custom_node ? node->func->source : QString();

    // The old ports are collected before the lists are cleared; each one is taken out of its scene
    // before it is deleted.
    QList<PortItem*> old_ports = node->input_ports + node->output_ports;
    node->input_ports.clear();
    node->output_ports.clear();
    for (PortItem* port : old_ports) {
        if (QGraphicsScene* scene = port->scene())
            scene->removeItem(port);
        delete port;
    }
    // The new ports follow the new function, so their names may differ from the old ones.
    node->setup_ports();

    // A wire comes back only if the new version still has a port of the same name. For example, if
    // input "x" was renamed to "y", the wire into "x" is dropped.
    for (const auto& [port_name, start] : wires.inputs) {
        PortItem* input = node->input_port(port_name);
        if (input && usable(start, node))
            connect_ports(start, input);
    }
    for (const auto& [port_name, end] : wires.outputs) {
        PortItem* output = node->output_port(port_name);
        if (output && usable(end, node))
            connect_ports(output, end);
    }
    // Repaints the node, whose name and ports may have changed.
    node->update();
}

} // namespace

void OrvaneWindow::_add_custom_category() {
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("新建分类"), QStringLiteral("请输入分类名称："),
                              QLineEdit::Normal, QString(), &ok);
    const QString name = text.trimmed();
    // Cancelling the dialog, or entering only spaces, adds nothing.
    if (!ok || name.isEmpty())
        return;
    NodeCatalogue& catalogue = node_catalogue();
    // The check uses the trimmed name, so " A " counts as a duplicate of an existing "A".
    if (catalogue.NODE_LIBRARY_CATEGORIZED.contains(name)) {
        QMessageBox::warning(this, QStringLiteral("提示"),
                             QStringLiteral("分类 '%1' 已存在。").arg(name));
        return;
    }
    // The new category starts empty and is also recorded in CUSTOM_CATEGORIES, which the tree
    // receives on every rebuild.
    catalogue.NODE_LIBRARY_CATEGORIZED.insert(name, CategoryNodes());
    catalogue.CUSTOM_CATEGORIES.append(name);
    _refresh_node_tree();
    print(QStringLiteral("已新建分类: %1").arg(shown_name(name)));
}

void OrvaneWindow::_open_custom_node_editor() {
    CustomNodeCodeDialog dialog(this);
    // Stored at once: a kill before the exit save must not take the new node with it.
    connect(&dialog, &CustomNodeCodeDialog::node_created, this, [this] {
        _refresh_node_tree();
        save_custom_nodes_after_change();
    });
    // A rejected dialog prints nothing, although node_created may already have refreshed the tree
    // and stored the node.
    if (dialog.exec() != QDialog::Accepted)
        return;
    _refresh_node_tree();
    print(QStringLiteral("自定义节点 '%1' 已添加到节点库。").arg(shown_name(dialog.generated_name)));
}

void OrvaneWindow::_open_ai_node_generator() {
    AINodeGeneratorDialog dialog(this);
    connect(&dialog, &AINodeGeneratorDialog::node_created, this, [this] {
        _refresh_node_tree();
        save_custom_nodes_after_change();
    });
    if (dialog.exec() != QDialog::Accepted)
        return;
    _refresh_node_tree();
    print(QStringLiteral("AI生成节点 '%1' 已添加到节点库。").arg(shown_name(dialog.generated_name)));
}

void OrvaneWindow::_on_node_right_clicked(const QString& name, const QPoint& global_position) {
    // The right-clicked node is shown in the property panel before the menu opens.
    property_panel->_on_library_node_clicked(name);
    // Not exec(): the menu must not hold a nested event loop open while the tree that asked for
    // it is rebuilt by the command chosen.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("node_context_menu"));
    // The menu deletes itself once it closes, so each right click leaves no menu behind.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* edit = menu->addAction(QStringLiteral("✏️ 编辑节点"));
    QAction* remove = menu->addAction(QStringLiteral("🗑️ 删除节点"));
    // The queued connection makes the command run only after the menu's own trigger handling has
    // returned.
    connect(
        edit, &QAction::triggered, this, [this, name] { _edit_custom_node(name); },
        Qt::QueuedConnection);
    connect(
        remove, &QAction::triggered, this, [this, name] { _delete_custom_node(name); },
        Qt::QueuedConnection);
    menu->popup(global_position);
}

void OrvaneWindow::_edit_custom_node(const QString& node_name) {
    const QString source = get_node_source_code(node_name);
    const QString category = get_node_category(node_name);
    // Without source code, no editor opens.
    if (source.isEmpty()) {
        QMessageBox::warning(this, QStringLiteral("警告"),
                             QStringLiteral("无法获取节点 '%1' 的源代码。").arg(shown_name(node_name)));
        return;
    }
    CustomNodeCodeDialog dialog(this, true, node_name, source, node_name, category);
    // node_updated can fire while the dialog is still open, so the canvas and the tree are updated
    // before exec returns.
    connect(&dialog, &CustomNodeCodeDialog::node_updated, this,
            &OrvaneWindow::_on_custom_node_updated);
    if (dialog.exec() != QDialog::Accepted)
        return;
    print(QStringLiteral("节点 '%1' 编辑完成。").arg(shown_name(node_name)));
}

void OrvaneWindow::_on_custom_node_updated(const QString& original_name, const QString& new_name,
                                           const QString&) {
    _refresh_node_tree();
    // An edit, a new name or a new category is stored at once, as a creation is.
    save_custom_nodes_after_change();
    int updated_count = 0;
    // When the name stays the same, new_name equals original_name and the matching nodes are still
    // rebound, which picks up the new source and ports.
    for (SimpleNodeItem* node : get_function_nodes(scene)) {
        if (node->name != original_name)
            continue;
        rebind_node(node, new_name);
        ++updated_count;
    }
    // Nodes that an undo can bring back follow the catalogue too.
    for (QGraphicsItem* item : held_nodes(history->stack()))
        if (auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item);
            node && node->name == original_name)
            rebind_node(node, new_name);
    // The count covers only nodes on the canvas; nodes held by the history are rebound but not
    // counted.
    if (updated_count > 0)
        print(QStringLiteral("已同步更新画布中 %1 个 '%2' 节点引用为 '%3'。")
                  .arg(updated_count)
                  .arg(original_name, new_name));
    // One selected node with the new name is enough to refresh the panel, hence the break.
    for (QGraphicsItem* item : scene->selectedItems()) {
        auto* node = qgraphicsitem_cast<SimpleNodeItem*>(item);
        if (node && node->name == new_name) {
            property_panel->on_selection_changed();
            break;
        }
    }
    // The edit started from the tree, whose entry the panel shows: show the edited version,
    // not the one that no longer exists.
    if (property_panel->property_panel_mode == PropertyPanelMode::LIBRARY_NODE &&
        property_panel->current_library_node_name == original_name)
        property_panel->_on_library_node_clicked(new_name);
}

void OrvaneWindow::_delete_custom_node(const QString& node_name) {
    const auto answer = QMessageBox::question(
        this, QStringLiteral("确认删除"),
        QStringLiteral("确定要删除自定义节点 '%1' 吗？\n\n注意：画布中已存在的该节点实例将保留，"
                       "但无法再添加新实例。")
            .arg(shown_name(node_name)),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // When removal fails, the tree and the stored nodes stay as they were.
    if (!remove_node_from_library(node_name)) {
        QMessageBox::warning(this, QStringLiteral("删除失败"),
                             QStringLiteral("无法删除节点 '%1'。").arg(shown_name(node_name)));
        return;
    }
    _refresh_node_tree();
    print(QStringLiteral("节点 '%1' 已从节点库中删除。").arg(shown_name(node_name)));
    // The deletion is stored only after the tree has been rebuilt without the node.
    save_custom_nodes_after_change();
}

} // namespace orvane
