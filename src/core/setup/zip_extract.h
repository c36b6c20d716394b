#pragma once

#include <QString>

// Unpacks a zip archive into a folder with libzip. Every member name is checked before
// anything is written: an archive with a member whose path would land outside the folder
// (absolute, a drive letter, "..") is refused whole. Unix permission bits recorded in the
// archive are kept, so unpacked programs stay executable.
namespace orvane {

// True when every member was written; otherwise `error` says why.
bool extract_zip(const QString& archive_path, const QString& target_dir, QString* error);

// The member's path inside `target_dir`, or an empty text when the name escapes it.
QString zip_member_destination(const QString& target_dir, const QString& member_name);

} // namespace orvane
