/*
 * Runs pip operations of the embedded executor on worker threads. Each run() first emits a
 * progress message. It then hands a lambda to _report, which calls the executor with the worker's
 * stop token and turns the outcome, or a thrown std::exception, into a finished_signal.
 */
#include "ui/dialogs/package_manager_threads.h"

#include "core/engine/engine_error.h"

namespace orvane::package_manager {

PipWorkerThread::PipWorkerThread(EmbeddedExecutorPtr executor, QObject* parent)
    : QThread(parent), _executor(std::move(executor)) {}

void PipWorkerThread::_report(const std::function<PipOutcome()>& operation) {
    // Without an executor the operation is not attempted, and the failure is reported at once so
    // the listener still receives a finished_signal.
    if (!_executor) {
        Q_EMIT finished_signal(false, QStringLiteral("未提供执行器实例"));
        return;
    }
    try {
        const auto [success, output] = operation();
        Q_EMIT finished_signal(success, output);
    } catch (const std::exception& e) {
        Q_EMIT finished_signal(false, failure_text(e));
    }
}

PackageInstallThread::PackageInstallThread(EmbeddedExecutorPtr executor,
                                           const QString& package_name, const QString& action,
                                           QObject* parent)
    : PipWorkerThread(std::move(executor), parent), package_name(package_name), action(action) {}

void PackageInstallThread::run() {
    Q_EMIT progress_signal(QStringLiteral("正在%1 %2...").arg(action, package_name));
    _report([this] {
        // Any action other than exactly "uninstall" installs, so an unexpected action string falls
        // back to installing the package.
        return action == QLatin1String("uninstall")
                   ? _executor->uninstall_package(package_name, &_stop)
                   : _executor->install_package(package_name, &_stop);
    });
}

ImportThread::ImportThread(EmbeddedExecutorPtr executor, const QString& file_path, QObject* parent)
    : PipWorkerThread(std::move(executor), parent), file_path(file_path) {}

void ImportThread::run() {
    Q_EMIT progress_signal(QStringLiteral("正在安装依赖..."));
    _report([this] { return _executor->install_requirements(file_path, &_stop); });
}

} // namespace orvane::package_manager
