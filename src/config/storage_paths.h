#pragma once

#include <QString>

// Where the program keeps its own files: the folder ".tavrin" in the base directory. A
// development build uses the current working directory as the base; a packaged build uses the
// per-user application data folder (program folders are not writable on Linux and macOS).
namespace orvane {

QString storage_base_dir();

// The storage folder; created, with missing parents, on every lookup.
QString storage_dir();

// A file inside the storage folder (the folder is created first).
QString storage_path(const QString& file_name);

} // namespace orvane
