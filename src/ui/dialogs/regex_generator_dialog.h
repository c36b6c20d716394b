#pragma once

#include "core/engine/stop_token.h"
#include "ui/dialogs/regex_match_runner.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QList>
#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;
class QTextEdit;

// Helps write the pattern of the regex extraction node: sample lines, a target with the wanted
// parts marked in square brackets (or a short description), templates, and a test that runs
// the pattern with Python's own re module over the samples. The test runs in a short-lived node
// interpreter off the GUI thread and is ended after REGEX_TEST_TIMEOUT_MS.
namespace orvane {

class RegexGeneratorDialog : public QDialog {
    Q_OBJECT
public:
    explicit RegexGeneratorDialog(QWidget* parent = nullptr, const QString& current_regex = {});
    ~RegexGeneratorDialog() override;

    QString get_selected_regex() const { return selected_regex; }
    // Whether a test is still running.
    bool is_testing() const;

    // The pattern handed back: the one passed in, then the pattern field after every change;
    // on confirmation the field's text trimmed.
    QString selected_regex;
    // How long a test may run before its interpreter is ended.
    int test_timeout_ms = REGEX_TEST_TIMEOUT_MS;

    QTextEdit* sample_edit = nullptr;
    QTextEdit* target_edit = nullptr;
    QPushButton* generate_button = nullptr;
    QLineEdit* regex_edit = nullptr;
    QList<QPushButton*> template_buttons;
    QTextEdit* result_area = nullptr;
    QPushButton* test_button = nullptr;
    QPushButton* help_button = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* confirm_button = nullptr;

Q_SIGNALS:
    // A test has ended and its outcome is shown.
    void test_finished();

private:
    QWidget* _build_left_half();
    QWidget* _build_right_half();
    void _generate_regex();
    void _test_regex();
    void _show_test_outcome(const RegexMatchOutcome& outcome);
    void _show_help();
    void _confirm();
    // Python's message when the pattern does not compile; nullopt when it does.
    std::optional<QString> _compile_error(const QString& pattern) const;

    QFutureWatcher<RegexMatchOutcome> _test_watcher;
    StopTokenPtr _test_stop;
};

// Shows the dialog modally; the selected pattern when it was accepted, else nullopt.
std::optional<QString> show_regex_generator(QWidget* parent, const QString& current_regex = {});

} // namespace orvane
