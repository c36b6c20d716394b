#pragma once

#include "values/json_value.h"

#include <QDialog>
#include <QList>
#include <QSpinBox>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

// The settings editor: one control per stored setting on seven tabbed pages, filled from the
// settings store when built and written back, with one save of the settings file, on OK.
// Cancel writes nothing. Applying what changed is the caller's business.
namespace orvane {

// An integer spin box whose value 0 reads "自动" (the window position left to the system).
class AutoPositionSpinBox : public QSpinBox {
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& input, int& pos) const override;
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString AUTOSAVE_INTERVAL_KEY = QStringLiteral("autosave.interval_seconds");
    static constexpr int DEFAULT_AUTOSAVE_INTERVAL = 60;

    explicit SettingsDialog(QWidget* parent = nullptr);

    // The control that edits a setting ("window.width"); null for a key the dialog lacks.
    QWidget* control(const QString& key) const;
    // Every setting the dialog edits, page by page.
    QStringList keys() const;

    QTabWidget* tabs = nullptr;
    QDialogButtonBox* button_box = nullptr;
    QPushButton* python_browse_button = nullptr;
    QPushButton* log_dir_browse_button = nullptr;
    // "测试连接" beside the Dask scheduler's address, and where its answer shows.
    QPushButton* dask_test_button = nullptr;
    QLabel* dask_test_result = nullptr;

    // Writes every control's value to the settings store and saves the file once.
    void save_settings();

private:
    // One control and how its value is stored.
    struct Binding {
        QString key;
        QWidget* widget = nullptr;
        Json default_value;
        Json empty_value; // fields only: what an empty (trimmed) text stores
    };

    QWidget* _add_page(const QString& title, QFormLayout** form);
    QSpinBox* _add_spin(QFormLayout* form, const QString& key, const QString& label, int minimum,
                        int maximum, int default_value, const QString& suffix,
                        QSpinBox* spin = nullptr);
    QDoubleSpinBox* _add_double_spin(QFormLayout* form, const QString& key, const QString& label,
                                     double minimum, double maximum, double default_value);
    QCheckBox* _add_check(QFormLayout* form, const QString& key, const QString& text,
                          bool default_value);
    QComboBox* _add_combo(QFormLayout* form, const QString& key, const QString& label,
                          const QList<std::pair<QString, QString>>& entries,
                          const QString& default_value);
    QLineEdit* _add_field(QFormLayout* form, const QString& key, const QString& label,
                          const QString& placeholder, const Json& default_value,
                          const Json& empty_value, QPushButton** browse_button);
    void _add_note(QFormLayout* form, const QString& text);

    void _build_window_page();
    void _build_canvas_page();
    void _build_nodes_page();
    void _build_execution_page();
    void _build_embedded_python_page();
    void _build_interface_page();
    void _build_logging_page();

    void _browse_python();
    void _browse_log_dir();
    // Connects to the typed scheduler with the node interpreter (the typed one, else the one
    // runs use) off the GUI thread; the answer replaces the result label's text.
    void _test_dask_connection();
    void _on_accept();

    QList<Binding> _bindings;
};

} // namespace orvane
