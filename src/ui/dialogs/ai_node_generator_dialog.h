#pragma once

#include "core/nodes/node_function.h"

#include <QDialog>
#include <QList>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

// Helps a user who does not write a node's code alone: the wanted node is described (its
// parameters, the core requirement, the expected result), a fixed-format prompt for an outside
// AI chat assistant is composed and copied, and the code the assistant returns is pasted back
// and turned into a custom node by the same create flow as the code editor's.
namespace orvane {

class CodeEditor;
class ParameterInputRow;

class AINodeGeneratorDialog : public QDialog {
    Q_OBJECT
public:
    // Holds {parameters}, {requirement} and {output_requirement}.
    static const QString DEFAULT_PROMPT_TEMPLATE;
    static inline const QString NO_PARAMETERS = QStringLiteral("无输入参数");
    static inline const QString DEFAULT_OUTPUT_REQUIREMENT =
        QStringLiteral("根据核心需求确定返回值，如果不需要返回具体值则返回None");

    explicit AINodeGeneratorDialog(QWidget* parent = nullptr);

    // The template with the three texts put in as they are, in one pass (braces in the texts
    // mean nothing).
    static QString fill_prompt(const QString& parameters, const QString& requirement,
                               const QString& output_requirement);
    // One line per named parameter row, or NO_PARAMETERS.
    QString parameters_text() const;

    NodeFunctionPtr generated_func; // set on success
    QString generated_name;         // null before success
    QString selected_category_name; // null before success

    QList<ParameterInputRow*> parameter_rows;
    QPushButton* add_parameter_button = nullptr;
    QPlainTextEdit* requirement_edit = nullptr;
    QPlainTextEdit* output_edit = nullptr;
    QPlainTextEdit* prompt_preview = nullptr;
    QPushButton* generate_prompt_button = nullptr;
    QPushButton* copy_prompt_button = nullptr;
    CodeEditor* code_edit = nullptr;
    QLineEdit* name_edit = nullptr;
    QPushButton* clear_all_button = nullptr;
    QPushButton* paste_code_button = nullptr;
    QPushButton* generate_node_button = nullptr;
    QPushButton* cancel_button = nullptr;

Q_SIGNALS:
    void node_created(const QString& display_name, const QString& category);

private:
    QWidget* _build_parameters_group();
    QWidget* _build_requirement_group();
    QWidget* _build_output_group();
    QWidget* _build_prompt_group();
    QWidget* _build_code_group();

    void _add_parameter_row();
    void _remove_parameter_row(int row);
    void _generate_prompt();
    void _copy_prompt();
    void _paste_code();
    void _clear_all();
    void _generate_node();

    QVBoxLayout* _rows_layout = nullptr;
};

} // namespace orvane
