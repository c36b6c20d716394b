#pragma once

#include "core/engine/child_lifetime.h"
#include "values/json_reader.h"

#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <QString>

// A real Dask LocalCluster on loopback (worker processes with one thread each), started by a
// helper in the system's Python, which has python3-distributed. The helper dies with the
// program and closes the cluster when this object goes or its lifetime runs out.
namespace orvane::testing {

class LocalCluster {
public:
    static constexpr int LIFETIME_SECONDS = 900;

    explicit LocalCluster(int workers) {
        make_child_die_with_program(_process, true);
        _process.setProcessChannelMode(QProcess::SeparateChannels);
        _process.start(QStringLiteral("/usr/bin/python3"),
                       {QStringLiteral(ORVANE_TEST_DATA_DIR "/cluster/local_cluster.py"),
                        QString::number(workers), QString::number(LIFETIME_SECONDS)});
        QDeadlineTimer deadline(120000);
        while (!_process.canReadLine() && _process.state() != QProcess::NotRunning &&
               !deadline.hasExpired())
            _process.waitForReadyRead(500);
        const QByteArray line = _process.readLine();
        const std::optional<Json> info = read_json(line.trimmed().toStdString());
        if (!info || !info->is_object() || !info->contains("address")) {
            _error = QString::fromUtf8(line + _process.readAllStandardError());
            return;
        }
        address = QString::fromStdString((*info)["address"].get<std::string>());
        for (const Json& pid : (*info)["pids"])
            worker_pids << pid.get<qint64>();
    }

    ~LocalCluster() {
        _process.closeWriteChannel();
        if (!_process.waitForFinished(30000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    bool started() const { return !address.isEmpty(); }
    QString error() const { return _error; }

    QString address;
    QList<qint64> worker_pids;

private:
    QProcess _process;
    QString _error;
};

} // namespace orvane::testing
