/*
 * Passes every message to listeners through textWritten and appends its non-empty lines, under one
 * timestamp, to a log file whose folder and name can change at run time. One mutex guards the
 * folder, name and enabled flag and is held for the whole append, so appends from different
 * threads never interleave. Failures come back as text rather than exceptions, and write turns
 * them into a further textWritten message.
 */
#include "utils/emitting_stream.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutexLocker>

#include <filesystem>
#include <system_error>

namespace orvane {

EmittingStream::EmittingStream(QObject* parent) : QObject(parent) {}

void EmittingStream::write(const QString& text, const QString& type) {
    // Emitted before logging and even for empty text, so listeners see the message whether logging
    // is off or fails.
    Q_EMIT textWritten(text, type);
    if (text.isEmpty())
        return;
    const QString error = _append_to_log(text, type);
    // A null string means success or logging turned off; the notice goes only to listeners and is
    // not logged again.
    if (!error.isNull())
        Q_EMIT textWritten(QStringLiteral("[日志写入失败] %1\n").arg(error),
                           QStringLiteral("normal"));
}

void EmittingStream::set_log_path(const QString& directory, const QString& file_name) {
    QMutexLocker lock(&_mutex);
    _log_dir = directory;
    _log_filename = file_name;
}

void EmittingStream::set_enabled(bool enabled) {
    QMutexLocker lock(&_mutex);
    _enabled = enabled;
}

bool EmittingStream::is_enabled() const {
    QMutexLocker lock(&_mutex);
    return _enabled;
}

QString EmittingStream::get_log_file_path() const {
    QMutexLocker lock(&_mutex);
    return _log_file_path_locked(nullptr);
}

// Expects _mutex held. With an error code create_directories does not throw and takes an existing
// folder as success; the path is returned even when creation failed.
QString EmittingStream::_log_file_path_locked(QString* error) const {
    // A relative folder is taken from the current working directory.
    const QString directory = _log_dir.isEmpty() ? QStringLiteral(".") : _log_dir;
    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(directory.toStdU16String()), code);
    if (code && error)
        *error = QStringLiteral("%1: '%2'").arg(QString::fromLocal8Bit(code.message()), directory);
    return QDir(directory).filePath(_log_filename);
}

QString EmittingStream::_append_to_log(const QString& text, const QString& type) {
    QMutexLocker lock(&_mutex);
    if (!_enabled)
        return QString();

    QString error;
    const QString path = _log_file_path_locked(&error);
    if (!error.isNull())
        return error;

    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QString prefix =
        type == QLatin1String("normal") ? QString() : QStringLiteral("[%1]").arg(type.toUpper());
    QByteArray lines;
    // With stamp S, the "warning" text "a\n\nb\n" splits into "a", "", "b", "" and writes only
    // "[S][WARNING] a" and "[S][WARNING] b"; "normal" adds no tag.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.isEmpty())
            continue;
        lines += QStringLiteral("[%1]%2 %3\n").arg(stamp, prefix, line).toUtf8();
    }
    if (lines.isEmpty())
        return QString();

    // Opened and closed for every message, so moving or deleting the file while the program
    // runs never loses more than the message being written.
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("%1: '%2'").arg(file.errorString(), path);
    if (file.write(lines) != lines.size())
        return QStringLiteral("%1: '%2'").arg(file.errorString(), path);
    if (!file.flush())
        return QStringLiteral("%1: '%2'").arg(file.errorString(), path);
    file.close();
    return QString();
}

} // namespace orvane
