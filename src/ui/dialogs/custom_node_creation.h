#pragma once

#include "core/nodes/node_function.h"

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The steps that turn pasted Python code into a catalogue entry, shared by every dialog that
// creates custom nodes: checking the code, refusing a taken name, building the node function,
// asking for the category and registering the node. The dialogs differ only in their texts.
namespace orvane {

// How a dialog words its errors.
struct CustomNodeTexts {
    QString code_error_title;  // box title of a failed code check
    QString build_error_title; // box title of source that cannot be read
    bool with_example = false; // error texts end with the node code example
};

struct CheckedCustomNode {
    QString display_name;
    NodeFunctionPtr function;
    QString category; // set once a category was picked
    // Modules the code imports that the node interpreter cannot find, as warning lines.
    QStringList import_warnings;
};

// Checks trimmed code: the name of its one top-level function, or nothing with `error` set.
std::optional<QString> validate_custom_node_code(const QString& code, const CustomNodeTexts& texts,
                                                 QString* error);

// Checks the code, refuses a display name another node has (`own_name` may be kept), refuses
// code the safety check refuses (with the reasons), builds the function from the code's syntax
// tree without running it and looks its imports up in the node interpreter; shows the error box
// over `parent` and gives nothing on failure. The display name is `typed_name` trimmed, or the
// function's name when that is empty.
std::optional<CheckedCustomNode> check_custom_node(QWidget* parent, const QString& code,
                                                   const QString& typed_name,
                                                   const QString& own_name,
                                                   const CustomNodeTexts& texts);

// Names the function and adds it to the catalogue under `category`.
void register_custom_node(const NodeFunctionPtr& function, const QString& name,
                          const QString& category);

// The create flow up to registration: check, category picker, register. Nothing when a check
// failed or the picker was cancelled; the caller then stays open with what was entered.
std::optional<CheckedCustomNode> create_custom_node(QWidget* parent, const QString& code,
                                                    const QString& typed_name,
                                                    const CustomNodeTexts& texts);

// Prints the import warnings of a registered node in the warning colour.
void print_import_warnings(const CheckedCustomNode& node);

// The box that ends a successful create flow (a warning box listing the import warnings when
// there are any).
void show_custom_node_created(QWidget* parent, const CheckedCustomNode& node);

} // namespace orvane
