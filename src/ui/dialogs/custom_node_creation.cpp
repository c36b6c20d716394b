/*
 * Implements the custom-node steps shared by both dialogs. check_custom_node runs validation, the
 * name-conflict test, the safety check, the build and the import lookup in order. It stops at the
 * first failure with a critical box and an empty result. create_custom_node adds the category
 * picker and registration. register_custom_node writes the name and category onto the function
 * object before adding it.
 */
#include "ui/dialogs/custom_node_creation.h"

#include "core/engine/node_import_check.h"
#include "core/nodes/node_library.h"
#include "core/nodes/node_source_reader.h"
#include "core/nodes/node_source_scanners.h"
#include "ui/dialogs/category_select_dialog.h"
#include "utils/printing.h"
#include "utils/sandbox_checker.h"

#include <QMessageBox>

namespace orvane {

namespace {

// Appends NODE_CODE_EXAMPLE to an error message only when the texts ask for the example.
QString worded(const QString& text, const CustomNodeTexts& texts) {
    return texts.with_example ? text + QStringLiteral("\n\n标准示例：\n") + NODE_CODE_EXAMPLE
                              : text;
}

// On failure the message goes through error and the result is null; on success the function is
// marked custom.
NodeFunctionPtr build_function(const QString& code, const CustomNodeTexts& texts, QString* error) {
    // Read from the syntax tree only: nothing of the code runs before a graph runs it.
    NodeFunctionBuild build = make_node_function(code);
    if (!build.ok()) {
        *error = worded(QStringLiteral("代码读取失败：\n") + build.error, texts);
        return nullptr;
    }
    build.function->is_custom = true;
    return build.function;
}

} // namespace

// An empty code text fails first with its own message. A good reading returns the function's name,
// and a failed reading picks one of three messages.
std::optional<QString> validate_custom_node_code(const QString& code, const CustomNodeTexts& texts,
                                                 QString* error) {
    if (code.isEmpty()) {
        *error = QStringLiteral("代码不能为空！");
        return std::nullopt;
    }
    const NodeSourceReading reading = read_node_function(code);
    if (reading.ok())
        return reading.function->func_name;
    if (reading.syntax_error)
        *error = worded(QStringLiteral("代码存在语法错误：\n") + reading.error, texts);
    else if (reading.function_count >= 0)
        *error =
            worded(QStringLiteral("代码中必须定义且仅定义一个顶层函数（def），当前找到 %1 个。")
                       .arg(reading.function_count),
                   texts);
    else // no interpreter to read the source with
        *error = worded(QStringLiteral("代码执行失败：\n") + reading.error, texts);
    return std::nullopt;
}

std::optional<CheckedCustomNode> check_custom_node(QWidget* parent, const QString& code,
                                                   const QString& typed_name,
                                                   const QString& own_name,
                                                   const CustomNodeTexts& texts) {
    QString error;
    const std::optional<QString> func_name = validate_custom_node_code(code, texts, &error);
    if (!func_name) {
        QMessageBox::critical(parent, texts.code_error_title, error);
        return std::nullopt;
    }
    const QString trimmed_name = typed_name.trimmed();
    // A name that is empty or only spaces falls back to the function's name; for example, a typed
    // "  " with "def scale(...)" gives "scale".
    const QString display_name = trimmed_name.isEmpty() ? *func_name : trimmed_name;
    // own_name exempts the node being edited. create_custom_node passes a null name, so any
    // existing name conflicts.
    if (display_name != own_name && node_catalogue().LOCAL_NODE_LIBRARY.contains(display_name)) {
        QMessageBox::critical(
            parent, QStringLiteral("命名冲突"),
            QStringLiteral("节点名 '%1' 已存在，请修改节点名称。").arg(display_name));
        return std::nullopt;
    }
    // The verdict every entry point gives (plugin import and start-up too), shown before the
    // node is stored, so a node accepted now is not refused at the next start.
    const SecurityCheckResult check = check_node_safety(code);
    if (!check.is_safe) {
        QMessageBox::critical(
            parent, QStringLiteral("未通过安全检查"),
            QStringLiteral("代码未通过安全检查，节点未创建：\n%1\n\n"
                           "安全检查只能防止失误，不是安全边界：自定义节点是运行图时在本机执行的"
                           "代码。")
                .arg(QStringLiteral("- ") + check.errors.join(QStringLiteral("\n- "))));
        return std::nullopt;
    }
    // The build runs only after the safety check has passed.
    NodeFunctionPtr function = build_function(code, texts, &error);
    if (!function) {
        QMessageBox::critical(parent, texts.build_error_title, error);
        return std::nullopt;
    }
    // Imports are looked up where the node runs. A missing module does not stop the creation:
    // the package can be installed later.
    const QStringList warnings = import_warning_lines(
        check_node_imports({NodeImports{display_name, node_imported_modules(code)}}));
    // The category is left empty here; create_custom_node or the update flow fills it.
    return CheckedCustomNode{display_name, std::move(function), QString(), warnings};
}

void register_custom_node(const NodeFunctionPtr& function, const QString& name,
                          const QString& category) {
    // Changes the function object itself, so any holder of the same pointer sees the new name and
    // category.
    function->name = name;
    function->category = category;
    add_node_to_library(name, function, category);
}

std::optional<CheckedCustomNode> create_custom_node(QWidget* parent, const QString& code,
                                                    const QString& typed_name,
                                                    const CustomNodeTexts& texts) {
    std::optional<CheckedCustomNode> checked =
        check_custom_node(parent, code, typed_name, QString(), texts);
    if (!checked)
        return std::nullopt;
    // The picker opens only after all checks pass, and a cancel there means nothing was
    // registered.
    CategorySelectDialog picker(parent);
    if (picker.exec() != QDialog::Accepted)
        return std::nullopt;
    checked->category = picker.selected_category();
    register_custom_node(checked->function, checked->display_name, checked->category);
    print_import_warnings(*checked);
    return checked;
}

void print_import_warnings(const CheckedCustomNode& node) {
    for (const QString& line : node.import_warnings)
        colored_print(line, QStringLiteral("warning"));
}

// Uses a warning box instead of an information box when imports are missing, listing one line per
// warning.
void show_custom_node_created(QWidget* parent, const CheckedCustomNode& node) {
    const QString text =
        QStringLiteral("节点 '%1' 已生成到分类 '%2'！").arg(node.display_name, node.category);
    if (node.import_warnings.isEmpty())
        QMessageBox::information(parent, QStringLiteral("成功"), text);
    else
        QMessageBox::warning(parent, QStringLiteral("成功（有警告）"),
                             text + QStringLiteral("\n\n") +
                                 node.import_warnings.join(QLatin1Char('\n')));
}

} // namespace orvane
