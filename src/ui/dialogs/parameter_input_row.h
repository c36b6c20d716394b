#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>
#include <utility>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// One input parameter of the AI prompt builder's list: its number, name, type and note, and a
// button that asks the list to remove it.
namespace orvane {

struct ParameterData {
    QString name;
    QString type; // the key of PARAM_TYPES
    QString description;
};

class ParameterInputRow : public QWidget {
    Q_OBJECT
public:
    // The types offered, in drop-down order: the key that goes into the prompt, the label.
    static const QList<std::pair<QString, QString>> PARAM_TYPES;

    explicit ParameterInputRow(int row, QWidget* parent = nullptr);

    int row() const { return _row; }
    void set_row(int row);
    // Nothing while the name is blank; otherwise the trimmed name and note with the type's key.
    std::optional<ParameterData> get_data() const;

    QLabel* number_label = nullptr;
    QLineEdit* name_edit = nullptr;
    QComboBox* type_combo = nullptr;
    QLineEdit* description_edit = nullptr;
    QPushButton* remove_button = nullptr;

Q_SIGNALS:
    void removed(int row);

private:
    int _row = 0;
};

} // namespace orvane
