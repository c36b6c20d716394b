#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

// Asks in which catalogue category a node is to be stored: every existing category in the
// catalogue's order, or a new name typed in.
namespace orvane {

class CategorySelectDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString NEW_CATEGORY_ENTRY = QStringLiteral("── 新建分类 ──");

    explicit CategorySelectDialog(QWidget* parent = nullptr);

    // The typed name, trimmed, while the new-category entry is current; else the current entry.
    QString selected_category() const;

    QComboBox* category_combo = nullptr;
    QLineEdit* new_category_edit = nullptr;
    QPushButton* generate_button = nullptr;
    QPushButton* cancel_button = nullptr;

private:
    void _on_current_changed();
    void _on_generate();
};

} // namespace orvane
