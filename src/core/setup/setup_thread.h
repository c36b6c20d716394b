#pragma once

#include "core/engine/stop_token.h"
#include "core/setup/embedded_python_setup.h"

#include <QThread>

// Runs EmbeddedPythonSetup::install() on its own thread and reports through two signals, which
// reach receivers on the GUI thread queued. The set-up's options are read when the thread is
// made (on the GUI thread, where the settings live). Destroying the thread while it runs asks
// the set-up to stop and waits for it, so its owner may go at any time.
namespace orvane {

class SetupThread : public QThread {
    Q_OBJECT
public:
    explicit SetupThread(QObject* parent = nullptr);
    SetupThread(EmbeddedPythonSetup::Options options, QObject* parent);
    ~SetupThread() override;

    // Ends downloads and children early; the run then finishes as a failure.
    void stop();

Q_SIGNALS:
    void progress_signal(const QString& message, int percent);
    void finished_signal(bool success, const QString& message);

protected:
    void run() override;

private:
    EmbeddedPythonSetup::Options _options;
    StopToken _stop;
};

} // namespace orvane
