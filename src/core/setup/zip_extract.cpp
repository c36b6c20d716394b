/*
 * Unpacks a zip archive with libzip into a target folder. extract_zip first maps every member name
 * to a destination through zip_member_destination and refuses the whole archive, before writing
 * anything, if any name leaves the folder. It then creates folders and writes each file through
 * write_member, which streams the member into a QSaveFile and applies Unix mode bits when the
 * archive records them. The unique_ptr deleters close the archive and member handles on every
 * return path.
 */
#include "core/setup/zip_extract.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <zip.h>

#include <memory>

namespace orvane {

namespace {

struct ArchiveCloser {
    // zip_discard closes the archive without writing back, which suits an archive opened
    // read-only.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct MemberCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Member = std::unique_ptr<zip_file_t, MemberCloser>;

QString open_error_text(int code) {
    // Turns zip_open's error code into text through a temporary zip_error_t, which is released
    // before returning.
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QFileDevice::Permissions unix_permissions(zip_t* archive, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Only members recorded on Unix are used, with the mode taken from the upper 16 bits of the
    // external attributes. Any other member returns an empty set, and its file keeps its default
    // permissions.
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0 ||
        opsys != ZIP_OPSYS_UNIX)
        return {};
    const zip_uint32_t mode = attributes >> 16;
    QFileDevice::Permissions permissions;
    // Owner bits set both the Owner and User flags. Group and other write bits are not copied. For
    // example, mode 0755 gives owner rwx, group r-x and other r-x.
    if (mode & 0400)
        permissions |= QFileDevice::ReadOwner | QFileDevice::ReadUser;
    if (mode & 0200)
        permissions |= QFileDevice::WriteOwner | QFileDevice::WriteUser;
    if (mode & 0100)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeUser;
    if (mode & 0040)
        permissions |= QFileDevice::ReadGroup;
    if (mode & 0010)
        permissions |= QFileDevice::ExeGroup;
    if (mode & 0004)
        permissions |= QFileDevice::ReadOther;
    if (mode & 0001)
        permissions |= QFileDevice::ExeOther;
    // A member recorded without the owner's read and write bits would be unusable to us.
    if (!(permissions & QFileDevice::ReadOwner))
        return {};
    // Owner write is always added, so a member recorded as 0444 can still be overwritten by a
    // later extraction.
    return permissions | QFileDevice::WriteOwner | QFileDevice::WriteUser;
}

bool write_member(zip_t* archive, zip_uint64_t index, const QString& destination, QString* error) {
    Member member(zip_fopen_index(archive, index, 0));
    if (!member) {
        *error = QString::fromUtf8(zip_strerror(archive));
        return false;
    }
    QSaveFile file(destination);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("%1: %2").arg(destination, file.errorString());
        return false;
    }
    char buffer[64 * 1024];
    for (;;) {
        const zip_int64_t count = zip_fread(member.get(), buffer, sizeof buffer);
        if (count < 0) {
            *error = QString::fromUtf8(zip_file_strerror(member.get()));
            return false;
        }
        // zip_fread returns 0 at the end of the member and a negative count on error.
        if (count == 0)
            break;
        if (file.write(buffer, count) != count) {
            *error = QStringLiteral("%1: %2").arg(destination, file.errorString());
            return false;
        }
    }
    if (!file.commit()) {
        *error = QStringLiteral("%1: %2").arg(destination, file.errorString());
        return false;
    }
    // Applied to the committed file at its final path. An empty set leaves the default
    // permissions.
    if (const QFileDevice::Permissions permissions = unix_permissions(archive, index))
        QFile::setPermissions(destination, permissions);
    return true;
}

} // namespace

QString zip_member_destination(const QString& target_dir, const QString& member_name) {
    QString name = member_name;
    // Archives made on Windows may separate folders with backslashes.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Rejects empty names, absolute paths, any colon (such as a drive letter) and NUL characters.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char(':')) ||
        name.contains(QChar(0)))
        return QString();
    // Any ".." component is refused, even one that would stay inside the folder after cleaning.
    for (const QString& part : name.split(QLatin1Char('/')))
        if (part == QLatin1String(".."))
            return QString();
    const QString root = QDir::cleanPath(QFileInfo(target_dir).absoluteFilePath());
    const QString destination = QDir::cleanPath(root + QLatin1Char('/') + name);
    // The cleaned destination must lie strictly below the root, so a member named "./" that cleans
    // to the root itself is refused.
    if (destination == root || !destination.startsWith(root + QLatin1Char('/')))
        return QString();
    return destination;
}

bool extract_zip(const QString& archive_path, const QString& target_dir, QString* error) {
    QString ignored;
    if (!error)
        error = &ignored;
    int code = 0;
    Archive archive(zip_open(QFile::encodeName(archive_path).constData(), ZIP_RDONLY, &code));
    if (!archive) {
        *error = QStringLiteral("无法打开压缩包 %1: %2").arg(archive_path, open_error_text(code));
        return false;
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    struct Entry {
        zip_uint64_t index;
        QString destination;
        bool folder;
    };
    std::vector<Entry> entries;
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        // ZIP_FL_ENC_GUESS returns names converted to UTF-8.
        const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS);
        if (!raw) {
            *error = QString::fromUtf8(zip_strerror(archive.get()));
            return false;
        }
        const QString name = QString::fromUtf8(raw);
        const QString destination = zip_member_destination(target_dir, name);
        if (destination.isEmpty()) {
            *error = QStringLiteral("压缩包成员的路径超出目标目录: %1").arg(name);
            return false;
        }
        // The folder flag comes from a trailing separator of either kind in the raw name.
        entries.push_back({index, destination,
                           name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))});
    }
    // Writes in archive order. Each file's parent folder is created first, because an archive need
    // not list its folders.
    for (const Entry& entry : entries) {
        const QString folder =
            entry.folder ? entry.destination : QFileInfo(entry.destination).absolutePath();
        if (!QDir().mkpath(folder)) {
            *error = QStringLiteral("无法创建目录: %1").arg(folder);
            return false;
        }
        // Stops at the first failed member, and files already written stay in place.
        if (!entry.folder && !write_member(archive.get(), entry.index, entry.destination, error))
            return false;
    }
    return true;
}

} // namespace orvane
