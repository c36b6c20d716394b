#pragma once

#include "core/engine/embedded_executor.h"
#include "core/engine/stop_token.h"

#include <QThread>
#include <functional>

// The package manager's pip workers: each runs one long pip operation off the GUI thread and
// reports its progress and outcome through queued signals. Asking a worker to stop ends the pip
// child it waits for. They live in their own namespace because the plugin import has a worker
// of the same name.
namespace orvane::package_manager {

class PipWorkerThread : public QThread {
    Q_OBJECT
public:
    explicit PipWorkerThread(EmbeddedExecutorPtr executor, QObject* parent = nullptr);

    // Any thread; the running operation ends its pip child and answers "操作已取消".
    void request_stop() { _stop.request_stop(); }

Q_SIGNALS:
    void progress_signal(const QString& message);
    void finished_signal(bool success, const QString& output);

protected:
    // Emits the outcome of `operation`, or (false, the failure's text) when it throws.
    void _report(const std::function<PipOutcome()>& operation);

    EmbeddedExecutorPtr _executor;
    StopToken _stop;
};

// Installs or uninstalls one package ("install" or "uninstall").
class PackageInstallThread : public PipWorkerThread {
    Q_OBJECT
public:
    PackageInstallThread(EmbeddedExecutorPtr executor, const QString& package_name,
                         const QString& action = QStringLiteral("install"),
                         QObject* parent = nullptr);

    const QString package_name;
    const QString action;

protected:
    void run() override;
};

// Installs everything a requirements file lists.
class ImportThread : public PipWorkerThread {
    Q_OBJECT
public:
    ImportThread(EmbeddedExecutorPtr executor, const QString& file_path, QObject* parent = nullptr);

    const QString file_path;

protected:
    void run() override;
};

} // namespace orvane::package_manager
