#pragma once

#include "values/json_value.h"

#include <QString>
#include <QStringList>

// The settings store: a tree of maps addressed by dotted keys ("logging.log_dir"), starting
// from the defaults table and merged with settings.json. One instance, `settings()`, lives for
// the whole process and is used from the GUI thread only.
namespace orvane {

// A settings file is a few kilobytes; anything beyond this is refused unread.
inline constexpr qint64 MAX_SETTINGS_FILE_SIZE = qint64(64) * 1024 * 1024;

class Settings {
public:
    Settings();                                  // the defaults, nothing loaded
    explicit Settings(const QString& file_path); // the defaults, for a given file

    static Json defaults();

    bool load();
    bool save();

    Json get(const QString& key, const Json& default_value = nullptr) const;
    void set(const QString& key, const Json& value);

    void add_recent_file(const QString& path);
    QStringList get_recent_files() const;
    void clear_recent_files();

    QString get_settings_path() const;
    const Json& tree() const { return _tree; }

private:
    Json _tree;
    QString _file_path; // empty: the storage folder's settings.json
};

// The process-wide store; created and loaded on first use.
Settings& settings();

// Reads a string setting, falling back to `fallback` when the stored value is missing, null or
// not a string (a hand-edited file may hold anything).
QString setting_string(const QString& key, const QString& fallback);
bool setting_bool(const QString& key, bool fallback);

} // namespace orvane
