#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>

// Answers the modal dialogs a test opens, one scripted step per dialog in the order they
// appear. A step is given the active modal widget and returns false when it is not the dialog
// it expects (the step then waits for the next one). Message boxes are recorded as
// "title|text".
namespace orvane::testing {

class ModalAnswerer : public QObject {
public:
    using Step = std::function<bool(QWidget*)>;

    QStringList boxes;

    void add(Step step) {
        _steps.push_back(std::move(step));
        if (_steps.size() == 1)
            _poll();
    }

    // A message box, answered with `button` (its default button when NoButton).
    void box(QMessageBox::StandardButton button = QMessageBox::NoButton) {
        add([this, button](QWidget* modal) {
            auto* message_box = qobject_cast<QMessageBox*>(modal);
            if (!message_box)
                return false;
            boxes << message_box->windowTitle() + QLatin1Char('|') + message_box->text();
            if (button != QMessageBox::NoButton)
                message_box->button(button)->click();
            else if (message_box->defaultButton())
                message_box->defaultButton()->click();
            else
                message_box->accept();
            return true;
        });
    }

    bool done() const { return _steps.empty(); }

private:
    void _poll() {
        QTimer::singleShot(5, this, [this] {
            if (_steps.empty())
                return;
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal != _last && _steps.front()(modal)) {
                _last = modal;
                _steps.pop_front();
            } else if (modal != _last) {
                _last = nullptr;
            }
            _poll();
        });
    }

    std::deque<Step> _steps;
    QPointer<QWidget> _last; // the dialog answered last, until it has closed
};

} // namespace orvane::testing
