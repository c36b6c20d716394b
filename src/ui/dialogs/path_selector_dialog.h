#pragma once

#include "values/json_value.h"

#include <QDialog>
#include <optional>

class QLineEdit;
class QPushButton;
class QTextEdit;
class QTreeWidget;
class QTreeWidgetItem;

// Helps write the path of the data extraction node: the user pastes sample data (JSON or a
// Python literal), sees its structure as a tree whose rows carry the path that reaches them,
// picks a row and previews what the node's own extraction rule takes from the sample.
namespace orvane {

class PathSelectorDialog : public QDialog {
    Q_OBJECT
public:
    // The tree shows this many elements of a list, then one row for the rest.
    static constexpr int LIST_ROWS_SHOWN = 5;
    // Role of column 0 that holds a row's path (an empty path for rows that name none).
    static constexpr int PATH_ROLE = Qt::UserRole + 1;

    explicit PathSelectorDialog(QWidget* parent = nullptr, const QString& current_path = {});

    QString get_selected_path() const { return selected_path; }

    // The path passed in, then the path of the last clicked row; on confirmation the path
    // field's text trimmed.
    QString selected_path;
    // The value of the last successful parse (tuples and sets as lists); none before it.
    std::optional<Json> parsed_data;

    QTextEdit* sample_edit = nullptr;
    QPushButton* parse_button = nullptr;
    QTreeWidget* tree = nullptr;
    QLineEdit* path_edit = nullptr;
    QPushButton* preview_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* confirm_button = nullptr;

private:
    QWidget* _build_left_part();
    QWidget* _build_right_part();
    void _parse_data();
    void _add_rows(QTreeWidgetItem* parent, const QString& field, const Json& shape,
                   const QString& path);
    void _select_row(QTreeWidgetItem* item);
    void _preview_extraction();
    void _confirm();

    // The text of the last successful parse: the preview reads it again, so that values
    // without a JSON form (tuples, sets) reach the extraction rule as they are.
    QString _parsed_text;
};

// Shows the dialog modally; the selected path when it was accepted, else nullopt.
std::optional<QString> show_path_selector(QWidget* parent, const QString& current_path = {});

} // namespace orvane
