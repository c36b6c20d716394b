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
    // False, with the printed cause also in `error`, when the file could not be written.
    bool save(QString* error = nullptr);

    Json get(const QString& key, const Json& default_value = nullptr) const;
    void set(const QString& key, const Json& value);

    void add_recent_file(const QString& path);
    QStringList get_recent_files() const;
    void clear_recent_files();

    QString get_settings_path() const;
    const Json& tree() const { return _tree; }

    // Where a settings file that could not be used is kept: settings.json.bak beside it.
    QString get_backup_path() const;

private:
    // A file that exists but cannot be used is kept as the backup before the first save
    // replaces it, so that a hand edit with one stray comma is not lost. Its bytes when they
    // were read (they are what the user wrote, whatever happens to the file meanwhile); the file
    // itself is moved when it could not even be read.
    enum class Unusable { None, Content, File };
    bool _keep_unusable_file(QString* error);

    Json _tree;
    QString _file_path; // empty: the storage folder's settings.json
    Unusable _unusable = Unusable::None;
    QByteArray _unusable_content;
};

// The process-wide store; created and loaded on first use.
Settings& settings();

// Reads a string setting, falling back to `fallback` when the stored value is missing, null or
// not a string (a hand-edited file may hold anything).
QString setting_string(const QString& key, const QString& fallback);
bool setting_bool(const QString& key, bool fallback);

} // namespace orvane
