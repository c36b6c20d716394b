#pragma once

#include <QString>
#include <QUrl>

#include <functional>

#include "core/engine/stop_token.h"

// One blocking download of a URL into a file, for worker threads and command-line use: it runs
// its own network access manager and event loop on the calling thread. The file is written
// atomically, so a failed or stopped download leaves nothing behind.
namespace orvane {

// No data for this long ends a download.
inline constexpr int DOWNLOAD_STALL_TIMEOUT_MS = 60 * 1000;

// Called after every received block; `total` is -1 when the server announces no size.
using DownloadProgress = std::function<void(qint64 received, qint64 total)>;

// True when the whole body of a successful response is in `path`; otherwise `error` says why.
bool download_file(const QUrl& url, const QString& path, const DownloadProgress& progress,
                   QString* error, const StopToken* stop = nullptr);

} // namespace orvane
