/*
 * Downloads a URL into a QSaveFile on the calling thread by running a local event loop until the
 * reply finishes. Blocks are written as they arrive. A write failure or a stop request aborts the
 * reply, and the stop token is polled by a timer because nothing else wakes the loop. A failure
 * cancels the save file, and only a reply without errors is committed.
 */
#include "core/setup/http_download.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace orvane {

namespace {

// How often a running download looks at its stop token.
constexpr int STOP_POLL_MS = 100;

} // namespace

bool download_file(const QUrl& url, const QString& path, const DownloadProgress& progress,
                   QString* error, const StopToken* stop) {
    // A local sink lets callers pass a null error pointer.
    QString ignored;
    if (!error)
        error = &ignored;
    if (stop_requested(stop)) {
        *error = QStringLiteral("操作已取消");
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }

    QNetworkAccessManager manager;
    QNetworkRequest request(url);
    // Follows redirects except a downgrade from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(DOWNLOAD_STALL_TIMEOUT_MS);
    QNetworkReply* reply = manager.get(request);

    QString write_error;
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        const QByteArray block = reply->readAll();
        // After the first failed write, later blocks are read and dropped, and the reply is
        // aborted only once.
        if (write_error.isEmpty() && file.write(block) != block.size()) {
            write_error = QStringLiteral("%1: %2").arg(path, file.errorString());
            reply->abort();
        }
    });
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64 total) {
            // Reports come with the blocks of the final response only.
            if (progress && write_error.isEmpty() &&
                reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 300 &&
                received > 0)
                progress(received, total > 0 ? total : -1);
        });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer stop_poll;
    bool stopped = false;
    if (stop) {
        QObject::connect(&stop_poll, &QTimer::timeout, &loop, [&] {
            if (stop->stop_requested() && !stopped) {
                stopped = true;
                reply->abort();
            }
        });
        stop_poll.start(STOP_POLL_MS);
    }
    // The reply may already be finished, for example after an immediate error. Its finished signal
    // is then past, and exec would wait forever.
    if (!reply->isFinished())
        loop.exec();
    stop_poll.stop();

    // Takes whatever data is still buffered after the finished signal.
    const QByteArray rest = reply->readAll();
    if (write_error.isEmpty() && !rest.isEmpty() && file.write(rest) != rest.size())
        write_error = QStringLiteral("%1: %2").arg(path, file.errorString());
    const bool ok = write_error.isEmpty() && !stopped && reply->error() == QNetworkReply::NoError;
    if (!ok) {
        *error = stopped                  ? QStringLiteral("操作已取消")
                 : !write_error.isEmpty() ? write_error
                                          : reply->errorString();
        file.cancelWriting();
    }
    if (!ok)
        return false;
    // Committing moves the complete temporary file into place.
    if (!file.commit()) {
        *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace orvane
