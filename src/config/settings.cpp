/*
 * Builds the settings tree from a fixed defaults table and deep-merges a parsed settings file over
 * it, so keys the file lacks keep their defaults. A file that exists but cannot be read or parsed
 * is remembered by load. The next save first copies its bytes, or moves the file itself, to the
 * .bak path, and only then writes the tree, so what save does depends on the state load left.
 * Dotted keys are split into path parts for get and set, and the recent-file list and the
 * process-wide instance are built on get, set and save.
 */
#include "config/settings.h"

#include "config/constants.h"
#include "config/file_io.h"
#include "config/storage_paths.h"
#include "utils/printing.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QFile>
#include <QFileInfo>

namespace orvane {

namespace {

// Maps on both sides merge key by key; any other pair is replaced whole by the source value. A
// file holding {"window": {"width": 800}} keeps the default height 700, while an array or plain
// value in the file replaces the default outright.
void merge_into(Json& target, const Json& source) {
    for (auto it = source.begin(); it != source.end(); ++it) {
        auto existing = target.find(it.key());
        if (existing != target.end() && existing->is_object() && it->is_object())
            merge_into(*existing, *it);
        else
            target[it.key()] = *it;
    }
}

// Empty parts are kept, so "a..b" looks up the key "" in the middle and an empty key gives one
// empty part.
std::vector<std::string> split_key(const QString& key) {
    std::vector<std::string> parts;
    for (const QString& part : key.split(QLatin1Char('.')))
        parts.push_back(part.toStdString());
    return parts;
}

} // namespace

Settings::Settings() : _tree(defaults()) {}

Settings::Settings(const QString& file_path) : _tree(defaults()), _file_path(file_path) {}

// A key absent both here and in the file makes get return the caller's default_value instead.
Json Settings::defaults() {
    Json tree = Json::object();
    tree["window"] = {
        {"width", 1000}, {"height", 700}, {"x", nullptr}, {"y", nullptr}, {"maximized", false}};
    tree["graphics"] = {
        {"zoom_speed", 1.15}, {"grid_enabled", false}, {"grid_size", 20}, {"snap_to_grid", false}};
    tree["nodes"] = {{"auto_save_custom_nodes", true},
                     {"auto_load_custom_nodes", true},
                     {"confirm_node_deletion", true}};
    tree["execution"] = {{"auto_run_on_change", false},
                         {"show_execution_time", true},
                         {"stop_on_error", true},
                         {"debug_mode", false},
                         {"max_threads", 0},
                         {"dask_scheduler", ""}};
    tree["embedded_python"] = {
        {"path", nullptr}, {"auto_init", false}, {"use_for_custom_nodes", true}};
    tree["setup"] = {{"python_download_host", "https://www.python.org"},
                     {"pip_bootstrap_host", "https://bootstrap.pypa.io"}};
    tree["ui"] = {
        {"theme", "dark"}, {"font_size", 10}, {"language", "zh_CN"}, {"show_tooltips", true}};
    tree["logging"] = {
        {"log_dir", "output_logs"}, {"log_filename", "output_log.txt"}, {"enabled", true}};
    tree["recent_files"] = Json::array();
    tree["autosave"] = {{"interval_seconds", 60}};
    tree["previews"] = {{"max_image_mb", 20}, {"max_table_cells", 1000000}};
    return tree;
}

QString Settings::get_settings_path() const {
    return _file_path.isEmpty() ? storage_path(QString::fromLatin1(SETTINGS_FILE)) : _file_path;
}

// False both when no file exists, with the tree left at the defaults, and when reading fails; only
// the failure path marks the file as unusable.
bool Settings::load() {
    const QString path = get_settings_path();
    if (!QFileInfo::exists(path)) {
        print(QStringLiteral("未找到设置文件，使用默认设置"));
        return false;
    }
    // Declared outside the try so the catch can tell a file whose bytes were read, and can be
    // backed up from memory, from one that never was.
    std::optional<QByteArray> content;
    try {
        QString error;
        content = read_file_limited(path, MAX_SETTINGS_FILE_SIZE, &error);
        if (!content)
            throw std::runtime_error(error.toStdString());
        std::string message;
        const std::optional<Json> parsed = read_json(
            std::string_view(content->constData(), static_cast<size_t>(content->size())),
            &message);
        if (!parsed)
            throw std::runtime_error(message);
        if (!parsed->is_object())
            throw std::runtime_error("settings file does not hold a JSON object");
        // A successful load clears any earlier unusable mark, so the next save overwrites the file
        // without making a backup.
        merge_into(_tree, *parsed);
        _unusable = Unusable::None;
        _unusable_content.clear();
        print(QStringLiteral("已加载设置文件: %1").arg(path));
        return true;
    } catch (const std::exception& e) {
        print(QStringLiteral("加载设置失败: %1").arg(QString::fromUtf8(e.what())));
        // Only a regular file is the user's: a device or a folder in its place is left alone.
        if (content) {
            _unusable = Unusable::Content;
            _unusable_content = *content;
        } else if (QFileInfo(path).isFile()) {
            _unusable = Unusable::File;
        }
        if (_unusable != Unusable::None)
            print(QStringLiteral("保存设置前会先把该文件备份为: %1").arg(get_backup_path()));
        return false;
    }
}

QString Settings::get_backup_path() const {
    return get_settings_path() + QStringLiteral(".bak");
}

// True with nothing done when no unusable file is pending. After one backup the mark is cleared,
// so later saves leave the .bak alone.
bool Settings::_keep_unusable_file(QString* error) {
    const QString backup = get_backup_path();
    if (_unusable == Unusable::Content) {
        // The bytes remembered at load time are written, even if the file has changed or vanished
        // since.
        if (!write_file_atomically(backup, QByteArrayView(_unusable_content), error))
            return false;
    } else if (_unusable == Unusable::File) {
        // Too large or unreadable to hold in memory: the file itself moves aside.
        QFile::remove(backup);
        // Any old .bak was removed just before, since QFile::rename does not replace an existing
        // file.
        if (!QFile::rename(get_settings_path(), backup)) {
            *error = QStringLiteral("无法把 %1 改名为 %2").arg(get_settings_path(), backup);
            return false;
        }
    } else {
        return true;
    }
    print(QStringLiteral("无法读取的设置文件已备份到: %1").arg(backup));
    _unusable = Unusable::None;
    _unusable_content.clear();
    return true;
}

// Failures from the backup step and from the write are both turned into exceptions, so one catch
// prints them and copies the text to error_out.
bool Settings::save(QString* error_out) {
    const QString path = get_settings_path();
    try {
        QString error;
        // The unusable file is kept first; without its backup it is not replaced.
        if (!_keep_unusable_file(&error))
            throw std::runtime_error(error.toStdString());
        const std::string text = write_json(_tree, 2);
        if (!write_file_atomically(path, QByteArrayView(text), &error))
            throw std::runtime_error(error.toStdString());
        print(QStringLiteral("已保存设置到: %1").arg(path));
        return true;
    } catch (const std::exception& e) {
        print(QStringLiteral("保存设置失败: %1").arg(QString::fromUtf8(e.what())));
        if (error_out)
            *error_out = QString::fromUtf8(e.what());
        return false;
    }
}

// Walks one map per key part, and a missing part or a non-map on the way gives default_value.
// "window.width" gives 1000 from the defaults, while "window.width.x" gives default_value because
// 1000 is not a map. A stored null is returned as null, not as the default.
Json Settings::get(const QString& key, const Json& default_value) const {
    const Json* current = &_tree;
    for (const std::string& part : split_key(key)) {
        if (!current->is_object())
            return default_value;
        auto it = current->find(part);
        if (it == current->end())
            return default_value;
        current = &*it;
    }
    return *current;
}

// Creates the maps along the way: for "a.b.c" on a tree where "a" is 5, "a" becomes {"b": {"c":
// value}}. Nothing is written to disk here.
void Settings::set(const QString& key, const Json& value) {
    const std::vector<std::string> parts = split_key(key);
    Json* current = &_tree;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        Json& next = (*current)[parts[i]];
        // A hand-edited file may hold a plain value where a map belongs: only that value gives
        // way, the rest of the tree stays as it is.
        if (!next.is_object())
            next = Json::object();
        current = &next;
    }
    (*current)[parts.back()] = value;
}

// A path already in the list moves to the front instead of appearing twice, and only the newest 10
// are kept. The list is saved at once, and a failed save is only printed.
void Settings::add_recent_file(const QString& path) {
    QStringList files = get_recent_files();
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > 10)
        files.removeLast();
    Json list = Json::array();
    for (const QString& file : files)
        list.push_back(file.toStdString());
    set(QStringLiteral("recent_files"), list);
    save();
}

// Entries that are not strings, and a recent_files value that is not an array, are dropped without
// notice.
QStringList Settings::get_recent_files() const {
    QStringList files;
    const Json list = get(QStringLiteral("recent_files"), Json::array());
    if (list.is_array()) {
        for (const Json& entry : list)
            if (entry.is_string())
                files << QString::fromStdString(entry.get<std::string>());
    }
    return files;
}

void Settings::clear_recent_files() {
    set(QStringLiteral("recent_files"), Json::array());
    save();
}

// Built once, on first use, and never deleted. A failed load leaves the defaults in place and is
// only printed.
Settings& settings() {
    static Settings* instance = [] {
        auto* created = new Settings();
        created->load();
        return created;
    }();
    return *instance;
}

// A number such as 5 gives the fallback, not "5".
QString setting_string(const QString& key, const QString& fallback) {
    const Json value = settings().get(key);
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : fallback;
}

bool setting_bool(const QString& key, bool fallback) {
    const Json value = settings().get(key);
    return value.is_boolean() ? value.get<bool>() : fallback;
}

} // namespace orvane
