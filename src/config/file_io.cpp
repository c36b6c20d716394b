#include "config/file_io.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace orvane {

namespace {

constexpr qint64 READ_CHUNK = 1 << 20;

void set_error(QString* error, const QString& cause, const QString& path) {
    if (error)
        *error = QStringLiteral("%1: %2").arg(cause, path);
}

QString errno_text(int code) {
    return QString::fromStdString(std::generic_category().message(code));
}

// A folder that cannot be created is the real cause of a failed save (a read-only file system,
// a missing permission); opening the temporary file inside it would only report that it is
// missing.
bool ensure_folder(const QString& folder, QString* error) {
    if (QFileInfo(folder).isDir())
        return true;
    std::error_code code;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), code);
    if (code && !QFileInfo(folder).isDir()) {
        set_error(error, QString::fromStdString(code.message()), folder);
        return false;
    }
    return true;
}

} // namespace

bool write_file_atomically(const QString& path, QByteArrayView bytes, QString* error) {
    if (!ensure_folder(QFileInfo(path).absolutePath(), error))
        return false;
#ifdef Q_OS_UNIX
    // Qt refuses an existing file it may not write with "is not writable", which hides the
    // cause (a read-only file system, a missing permission).
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), F_OK) == 0 && ::access(native.constData(), W_OK) != 0) {
        set_error(error, errno_text(errno), path);
        return false;
    }
#endif
    QSaveFile file(path);
    // Unbuffered: a buffered tail is flushed inside commit(), whose failure Qt ignores and
    // then replaces the old file with the truncated one.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        set_error(error, file.errorString(), path);
        return false;
    }
    auto fail = [&](const QString& cause) {
        file.cancelWriting();
        set_error(error, cause, path);
        return false;
    };
    qint64 written = 0;
    while (written < bytes.size()) {
        // A short write is followed by another one, which then reports the cause (EFBIG,
        // ENOSPC) that the short write left unsaid.
        const qint64 count = file.write(bytes.data() + written, bytes.size() - written);
        if (count <= 0)
            return fail(file.errorString());
        written += count;
    }
    if (!file.flush() || file.error() != QFileDevice::NoError)
        return fail(file.errorString());
#ifdef Q_OS_UNIX
    // Some file systems report a full disk only when the data is synced; commit() ignores that.
    if (::fsync(file.handle()) != 0 && errno != EINVAL)
        return fail(errno_text(errno));
#endif
    if (!file.commit()) {
        set_error(error, file.errorString(), path);
        return false;
    }
    return true;
}

std::optional<QByteArray> read_file_limited(const QString& path, qint64 max_bytes, QString* error) {
    const QString too_large =
        QStringLiteral("文件超过 %1 MB 的大小上限").arg(max_bytes / (1024 * 1024));
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            set_error(error, file.errorString(), path);
            return std::nullopt;
        }
        if (!file.isSequential() && file.size() > max_bytes) {
            set_error(error, too_large, path);
            return std::nullopt;
        }
        QByteArray bytes;
        if (!file.isSequential())
            bytes.reserve(file.size() + READ_CHUNK); // the last read, which finds the end
        // Devices and pipes report a size of 0: read until the end, but never past the limit.
        for (;;) {
            const qint64 before = bytes.size();
            const qint64 wanted = std::min(READ_CHUNK, max_bytes + 1 - before);
            bytes.resize(before + wanted);
            const qint64 count = file.read(bytes.data() + before, wanted);
            if (count < 0) {
                set_error(error, file.errorString(), path);
                return std::nullopt;
            }
            bytes.resize(before + count);
            if (bytes.size() > max_bytes) {
                set_error(error, too_large, path);
                return std::nullopt;
            }
            if (count == 0)
                return bytes;
        }
    } catch (const std::bad_alloc&) {
        set_error(error, QStringLiteral("内存不足，无法读取文件"), path);
        return std::nullopt;
    }
}

} // namespace orvane
