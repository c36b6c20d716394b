/*
 * Runs the set-up on a worker thread. The constructor fills in an empty target folder and empty
 * hosts on the creating thread. run() copies the options, routes progress to progress_signal and
 * points the set-up at the thread's own stop token, then emits finished_signal with the outcome.
 */
#include "core/setup/setup_thread.h"

#include "config/settings.h"

namespace orvane {

SetupThread::SetupThread(QObject* parent) : SetupThread(EmbeddedPythonSetup::Options(), parent) {}

SetupThread::SetupThread(EmbeddedPythonSetup::Options options, QObject* parent)
    : QThread(parent), _options(std::move(options)) {
    // Filled in here so the set-up never reads the settings on the worker thread.
    if (_options.target_dir.isEmpty())
        _options.target_dir = default_setup_target_dir();
    if (_options.python_download_host.isEmpty())
        _options.python_download_host =
            setting_string(PYTHON_DOWNLOAD_HOST_KEY, DEFAULT_PYTHON_DOWNLOAD_HOST);
    if (_options.pip_bootstrap_host.isEmpty())
        _options.pip_bootstrap_host =
            setting_string(PIP_BOOTSTRAP_HOST_KEY, DEFAULT_PIP_BOOTSTRAP_HOST);
}

SetupThread::~SetupThread() {
    // Stop, then wait, so run() cannot outlive _stop or the signals' object.
    stop();
    wait();
}

void SetupThread::stop() {
    _stop.request_stop();
}

void SetupThread::run() {
    try {
        // Works on a copy so _options stays as built.
        EmbeddedPythonSetup::Options options = _options;
        options.progress_callback = [this](const QString& message, int percent) {
            Q_EMIT progress_signal(message, percent);
        };
        options.stop = &_stop;
        EmbeddedPythonSetup setup(options);
        if (setup.install())
            Q_EMIT finished_signal(true, QStringLiteral("初始化完成！"));
        else
            Q_EMIT finished_signal(false, QStringLiteral("初始化失败，请查看控制台输出。"));
    } catch (const std::exception& e) {
        Q_EMIT finished_signal(false, QString::fromUtf8(e.what()));
    }
}

} // namespace orvane
