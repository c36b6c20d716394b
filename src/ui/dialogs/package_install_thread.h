#pragma once

#include "core/engine/embedded_executor.h"
#include "core/engine/stop_token.h"

#include <QStringList>
#include <QThread>

// Installs the missing dependency modules of a plugin with pip in the node interpreter, one at
// a time, off the GUI thread. Names that are not plain distribution names never reach pip.
namespace orvane {

class PackageInstallThread : public QThread {
    Q_OBJECT
public:
    PackageInstallThread(const QStringList& modules, EmbeddedExecutorPtr executor,
                         QObject* parent = nullptr);

    // Ends the pip child that runs now; the remaining modules are not started.
    void stop() { _stop.request_stop(); }

    // "完成！成功安装 k/n 个包" when nothing failed; otherwise the failure with the count and the
    // failed names, escaped.
    static QString install_summary(const QStringList& installed, const QStringList& failed,
                                   int total);

Q_SIGNALS:
    void progress_signal(const QString& message);
    // `success` only when every module was installed: a partial installation is a failure.
    // A module not tried because of a stop counts as failed.
    void finished_signal(bool success, const QString& message, const QStringList& installed,
                         const QStringList& failed);

protected:
    void run() override;

private:
    QStringList _modules;
    EmbeddedExecutorPtr _executor;
    StopToken _stop;
};

} // namespace orvane
