// The window's side of the canvas history: the undo and redo actions, the unsaved-changes
// marker in the title and the question before closing with unsaved changes.
#include "ui/main_window/orvane_window.h"

#include "core/graphics/canvas_commands.h"
#include "core/graphics/canvas_history.h"
#include "core/graphics/node_graphics_view.h"
#include "core/graphics/placeholder_node.h"
#include "core/nodes/node_library_events.h"
#include "ui/main_window/property_panel.h"
#include "utils/printing.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsTextItem>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextDocument>
#include <QTextEdit>
#include <QToolBar>
#include <QUndoStack>

namespace orvane {

namespace {

// The text field that has the keyboard focus and keeps its own undo history, or nullptr: a
// field of the panels, or the name editor of a container or group on the canvas.
QObject* focused_text_editor() {
    QWidget* widget = QApplication::focusWidget();
    if (auto* view = qobject_cast<QGraphicsView*>(widget)) {
        QGraphicsItem* item = view->scene() ? view->scene()->focusItem() : nullptr;
        QGraphicsObject* object = item ? item->toGraphicsObject() : nullptr;
        if (auto* text = qobject_cast<QGraphicsTextItem*>(object))
            return text->textInteractionFlags() & Qt::TextEditable ? text : nullptr;
        auto* proxy = qobject_cast<QGraphicsProxyWidget*>(object);
        widget = proxy && proxy->widget() ? proxy->widget()->focusWidget() : nullptr;
    }
    if (auto* line = qobject_cast<QLineEdit*>(widget))
        return line->isReadOnly() ? nullptr : line;
    if (auto* text = qobject_cast<QTextEdit*>(widget))
        return text->isReadOnly() ? nullptr : text;
    if (auto* plain = qobject_cast<QPlainTextEdit*>(widget))
        return plain->isReadOnly() ? nullptr : plain;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->isReadOnly() ? nullptr : spin->findChild<QLineEdit*>();
    return nullptr;
}

void redo_in_editor(QObject* editor) {
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->redo();
    else if (auto* text = qobject_cast<QTextEdit*>(editor))
        text->redo();
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor))
        plain->redo();
    else if (auto* item = qobject_cast<QGraphicsTextItem*>(editor))
        item->document()->redo();
}

QString command_tip(const QString& verb, const QString& command) {
    return command.isEmpty() ? verb : verb + QLatin1Char(' ') + command;
}

} // namespace

void OrvaneWindow::_build_history() {
    history = new CanvasHistory(scene, this);
    _base_title = windowTitle();
    QUndoStack* stack = history->stack();

    auto* toolbar = findChild<QToolBar*>(QStringLiteral("main_toolbar"));
    toolbar->addSeparator();
    undo_action = toolbar->addAction(QStringLiteral("↶ 撤销"));
    redo_action = toolbar->addAction(QStringLiteral("↷ 重做"));
    undo_action->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redo_action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    // Text fields take Ctrl+Z and Ctrl+Shift+Z for their own history before any shortcut sees
    // them, but on this platform they do not know Ctrl+Y: a field that has the focus gets it
    // here instead of the canvas.
    auto* redo_alternative = new QAction(this);
    redo_alternative->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Y));
    addAction(redo_alternative);
    connect(undo_action, &QAction::triggered, this, &OrvaneWindow::undo);
    connect(redo_action, &QAction::triggered, this, &OrvaneWindow::redo);
    connect(redo_alternative, &QAction::triggered, this, [this] {
        if (QObject* editor = focused_text_editor())
            redo_in_editor(editor);
        else
            redo();
    });

    auto update_actions = [this, stack] {
        undo_action->setEnabled(stack->canUndo());
        redo_action->setEnabled(stack->canRedo());
        undo_action->setToolTip(command_tip(QStringLiteral("撤销"), stack->undoText()));
        redo_action->setToolTip(command_tip(QStringLiteral("重做"), stack->redoText()));
    };
    connect(stack, &QUndoStack::indexChanged, this, update_actions);
    connect(stack, &QUndoStack::cleanChanged, this, &OrvaneWindow::_update_title);
    connect(stack, &QUndoStack::indexChanged, this, [this] { ++_edit_generation; });
    // What the panel shows follows an undone or redone edit of the node it shows.
    connect(history, &CanvasHistory::restored, this, [this] {
        if (property_panel->property_panel_mode == PropertyPanelMode::CANVAS_NODE)
            property_panel->on_selection_changed();
    });
    update_actions();
    _build_autosave();

    // Placeholders on the canvas (and those an undo can bring back) turn into the real node as
    // soon as their type is in the catalogue: a custom node loaded, created or imported.
    connect(&node_library_events(), &NodeLibraryEvents::node_type_added, this,
            [this](const QString& type) {
                QList<QGraphicsItem*> items = scene->items();
                items += held_nodes(history->stack());
                const int upgraded = upgrade_placeholders(items, type);
                if (upgraded == 0)
                    return;
                colored_print(QStringLiteral("节点类型 '%1' 已在节点库中，%2 个占位节点已恢复为该节点")
                                  .arg(type)
                                  .arg(upgraded),
                              QStringLiteral("success"));
                if (property_panel->property_panel_mode == PropertyPanelMode::CANVAS_NODE)
                    property_panel->on_selection_changed();
            });
}

bool OrvaneWindow::has_unsaved_changes() const {
    return history && !history->stack()->isClean();
}

void OrvaneWindow::undo() {
    history->undo();
}

void OrvaneWindow::redo() {
    history->redo();
}

void OrvaneWindow::mark_saved() {
    history->stack()->setClean();
    _update_title();
}

void OrvaneWindow::_update_title() {
    setWindowTitle(has_unsaved_changes() ? _base_title + QStringLiteral(" *") : _base_title);
}

bool OrvaneWindow::_confirm_close(const QString& question) {
    if (!has_unsaved_changes())
        return true;
    QMessageBox box(QMessageBox::Question, QStringLiteral("未保存的更改"),
                    question.isEmpty() ? QStringLiteral("画布有未保存的更改，是否在关闭前保存？")
                                       : question,
                    QMessageBox::NoButton, this);
    QPushButton* save = box.addButton(QStringLiteral("保存"), QMessageBox::AcceptRole);
    QPushButton* discard = box.addButton(QStringLiteral("不保存"), QMessageBox::DestructiveRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    box.setDefaultButton(save);
    box.setEscapeButton(cancel);
    box.exec();
    if (box.clickedButton() == save)
        return save_to_json();
    return box.clickedButton() == discard;
}

} // namespace orvane
