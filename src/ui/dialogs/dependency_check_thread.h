#pragma once

#include "core/engine/embedded_executor.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QThread>

// Decides, off the GUI thread, which dependency modules of a plugin are installed in the node
// interpreter: one package listing answers for all of them.
namespace orvane {

// Module name to installed, in the order the names were given.
using DependencyStatus = QList<QPair<QString, bool>>;

class DependencyCheckThread : public QThread {
    Q_OBJECT
public:
    // Without an executor the shared one is tried; without any, nothing counts as installed.
    DependencyCheckThread(const QStringList& dependencies, EmbeddedExecutorPtr executor,
                          QObject* parent = nullptr);

Q_SIGNALS:
    void finished_signal(const orvane::DependencyStatus& status);

protected:
    void run() override;

private:
    QStringList _dependencies;
    EmbeddedExecutorPtr _executor;
};

} // namespace orvane
