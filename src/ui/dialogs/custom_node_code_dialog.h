#pragma once

#include "core/nodes/node_function.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;

// The editor in which the user writes a custom node's Python function and turns it into a
// catalogue entry; in edit mode it replaces an existing node. The dialog registers the node
// itself and then emits node_created or node_updated.
namespace orvane {

class CodeEditor;

class CustomNodeCodeDialog : public QDialog {
    Q_OBJECT
public:
    explicit CustomNodeCodeDialog(QWidget* parent = nullptr, bool edit_mode = false,
                                  const QString& original_name = QString(),
                                  const QString& original_code = QString(),
                                  const QString& original_display_name = QString(),
                                  const QString& original_category = QString());

    bool edit_mode = false;
    QString original_name;
    QString original_category;
    NodeFunctionPtr generated_func; // set on success
    QString generated_name;         // null before success
    QString selected_category_name; // null before success

    CodeEditor* code_edit = nullptr;
    QLineEdit* name_edit = nullptr;
    QPushButton* paste_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* action_button = nullptr; // "生成节点" or "更新节点"

    // The checks of the editor text shared by both flows; on failure `error` holds the message
    // to show and the result is empty, otherwise the result is the function's name.
    std::optional<QString> validate(QString* error) const;

Q_SIGNALS:
    void node_created(const QString& display_name, const QString& category);
    void node_updated(const QString& original_name, const QString& new_name,
                      const QString& category);

private:
    QString _stripped_code() const;
    void _paste();
    void _clear();
    void _on_generate();
    void _on_update();
    void _register(const NodeFunctionPtr& function, const QString& name, const QString& category);
};

} // namespace orvane
