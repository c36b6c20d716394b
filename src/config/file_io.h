#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

// Reading and writing the program's own files. Every file the program writes goes through
// write_file_atomically, so a full disk, a size limit or a read-only folder leaves the previous
// file as it was and reports the operating system's cause; every file it reads goes through
// read_file_limited, so a huge file or an endless device is refused instead of exhausting memory.
namespace orvane {

// Writes `bytes` to `path` through a temporary file that replaces `path` only when every byte
// reached the disk. Missing parent folders are created first. False, with the cause and the
// path in `error` (for example "File too large: /a/b.json"), when anything fails; the old file
// is then untouched and no temporary file is left behind.
bool write_file_atomically(const QString& path, QByteArrayView bytes, QString* error);

// The whole content of `path`, read without trusting the size the file reports (devices and
// pipes report 0). No value, and the reason in `error`, when the file cannot be read, holds
// more than `max_bytes`, or its content does not fit in memory.
std::optional<QByteArray> read_file_limited(const QString& path, qint64 max_bytes, QString* error);

} // namespace orvane
