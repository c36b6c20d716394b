/*
 * Chooses the base folder at compile time by build kind and platform. The storage folder and the
 * file paths are derived from that base, and the folder is created on every lookup.
 */
#include "config/storage_paths.h"

#include "config/constants.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace orvane {

QString storage_base_dir() {
#ifdef ORVANE_PACKAGED
#ifdef Q_OS_WIN
    return QCoreApplication::applicationDirPath();
#else
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
#endif
#else
    return QDir::currentPath();
#endif
}

QString storage_dir() {
    const QString dir = QDir(storage_base_dir()).filePath(QString::fromLatin1(STORAGE_DIR));
    QDir().mkpath(dir);
    return dir;
}

QString storage_path(const QString& file_name) { return QDir(storage_dir()).filePath(file_name); }

} // namespace orvane
