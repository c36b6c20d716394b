/*
 * Saves and loads custom nodes as a JSON array of records in the storage folder and keeps, in
 * function-local statics, what the last load left behind: skipped records, unreadable file bytes,
 * problems, a failure text and a loaded count. load_custom_nodes and keep_stored_custom_nodes
 * reset that state first and then fill it; save_custom_nodes writes the catalogue's custom nodes
 * followed by the kept records, first copying unreadable bytes to a .bak file. The console
 * reporters read the state, so they show what the most recent load recorded.
 */
#include "storage/custom_node_storage.h"

#include "config/file_io.h"
#include "config/settings.h"
#include "config/storage_paths.h"
#include "core/nodes/node_library.h"
#include "core/nodes/node_source_reader.h"
#include "core/nodes/shown_name.h"
#include "utils/printing.h"
#include "utils/sandbox_checker.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <vector>

namespace orvane {

namespace {

const QString STORAGE_FILE_NAME = QStringLiteral("custom_nodes.json");
// A 256 MiB cap handed to read_file_limited, so a larger file is refused instead of read whole.
constexpr qint64 MAX_STORAGE_FILE_BYTES = 256LL * 1024 * 1024;

// A record the load did not register, held verbatim so the next save writes it back.
struct KeptRecord {
    Json record;
    QString name;
    // The name belonged to another node when the record was skipped; a node of that name in
    // the catalogue is then not a replacement of this record.
    bool name_was_taken = false;
};

// Function-local statics, created on first use and shared by every function in this file.
std::vector<KeptRecord>& kept_records() {
    static std::vector<KeptRecord> records;
    return records;
}

// A stored file that could be read but not understood; the next save copies it aside before
// replacing it, so a hand-edited file with a typo does not take its nodes with it.
std::optional<QByteArray>& unreadable_content() {
    static std::optional<QByteArray> content;
    return content;
}

// Why the whole file could not be loaded at the last load (empty when it could).
QString& load_failure() {
    static QString failure;
    return failure;
}

int& last_loaded_count() {
    static int count = -1; // -1: nothing loaded yet
    return count;
}

std::vector<StoredNodeProblem>& load_problems() {
    static std::vector<StoredNodeProblem> problems;
    return problems;
}

// Each load starts from nothing, so records kept by an earlier load are not written twice.
void forget_stored_state() {
    kept_records().clear();
    unreadable_content().reset();
    load_problems().clear();
    last_loaded_count() = -1;
    load_failure().clear();
}

void print_trace(const QString& where, const QString& error) {
    std::fprintf(stderr, "%s: %s\n", where.toUtf8().constData(), error.toUtf8().constData());
}

// Local time as year-month-dayThour:minute:second, with six digits of microseconds unless
// they are zero.
std::string local_iso_time() {
    // Microseconds since the epoch are split into seconds and a fraction; before the epoch the
    // remainder is negative, e.g. -1 µs -> fraction 999999 and one second back.
    const auto now = std::chrono::system_clock::now();
    const auto micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    long fraction = static_cast<long>(micros % 1000000);
    if (fraction < 0) {
        fraction += 1000000;
        --seconds;
    }
    std::tm local{};
    // The POSIX re-entrant form, which fills the caller's struct rather than a shared static one.
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    std::string result(text);
    if (fraction != 0) {
        char micro_text[16];
        std::snprintf(micro_text, sizeof micro_text, ".%06ld", fraction);
        result += micro_text;
    }
    return result;
}

// Both timestamps are set to now, so a created_at from an earlier save is not carried over.
Json record_of(const NodeFunction& function, const QString& name, const QString& category) {
    Json parameters = Json::array();
    for (const NodeParameter& parameter : function.parameters)
        parameters.push_back(parameter.name.toStdString());
    // The stored form of the return annotation comes from the source, as when it was read.
    const NodeSourceReading reading = read_node_function(function.source);
    // When the source no longer reads, the annotation the function already holds is stored
    // instead.
    const QString return_type = reading.ok() ? reading.return_type : function.return_annotation;

    Json record = Json::object();
    record["name"] = name.toStdString();
    record["category"] = category.toStdString();
    record["source_code"] = function.source.toStdString();
    record["parameters"] = std::move(parameters);
    record["return_type"] = return_type.toStdString();
    record["docstring"] = function.docstring.toStdString();
    record["created_at"] = local_iso_time();
    record["updated_at"] = local_iso_time();
    return record;
}

// Returns the field's text, or an empty string with *error set; error must not be null. A missing
// key's reason is just the quoted key, e.g. 'category'.
QString text_field(const Json& record, const char* key, QString* error) {
    const auto it = record.find(key);
    if (it == record.end()) {
        *error = QStringLiteral("'%1'").arg(QString::fromLatin1(key));
        return QString();
    }
    if (!it->is_string()) {
        *error = QStringLiteral("'%1' 不是字符串").arg(QString::fromLatin1(key));
        return QString();
    }
    return QString::fromStdString(it->get<std::string>());
}

// The stored array, or nullopt with the reason.
std::optional<Json> read_stored_records(const QString& path, QString* error) {
    const std::optional<QByteArray> bytes = read_file_limited(path, MAX_STORAGE_FILE_BYTES, error);
    if (!bytes)
        return std::nullopt;
    // Set before parsing so bytes that do not parse stay for the backup; reset once they prove to
    // be a list. A file that cannot be read leaves it unset.
    unreadable_content() = *bytes;
    std::string parse_error;
    std::optional<Json> records =
        read_json(std::string_view(bytes->constData(), bytes->size()), &parse_error);
    if (!records) {
        *error = QString::fromStdString(parse_error);
        return std::nullopt;
    }
    if (!records->is_array()) {
        *error = QStringLiteral("文件的顶层不是记录列表");
        return std::nullopt;
    }
    unreadable_content().reset();
    return records;
}

// Every kept record also adds a problem entry, so the summary and the problem lines count it.
void keep(const Json& record, const QString& name, bool name_was_taken, const QString& reason) {
    kept_records().push_back({record, name, name_was_taken});
    load_problems().push_back({name, reason});
    print(QStringLiteral("  该记录仍保留在存储文件中"));
}

} // namespace

QString get_storage_path() {
    return storage_path(STORAGE_FILE_NAME);
}

// Catalogue nodes first, then kept records; a kept record is dropped only when its name was free
// at load time and a node of that name is now written, e.g. a node that failed the safety check
// and was later recreated under that name.
CustomNodeSave save_custom_nodes() {
    CustomNodeSave outcome;
    const QString storage_file = get_storage_path();
    outcome.path = storage_file;
    Json records = Json::array();
    QSet<QString> written;
    // Every custom node, wherever it is filed: one filed under a built-in category is kept as
    // well as one in a category of its own.
    for (const QString& category : custom_node_categories()) {
        for (const auto& [name, function] : custom_nodes_in(category)) {
            // Null entries are neither written nor counted.
            if (!function)
                continue;
            records.push_back(record_of(*function, name, category));
            written.insert(name);
        }
    }
    // Skipped records follow, unless a node made since then under their name replaces them.
    for (const KeptRecord& kept : kept_records())
        if (kept.name_was_taken || !written.contains(kept.name))
            records.push_back(kept.record);
    // Set before writing, so a failed save still reports how many records it would have written.
    outcome.count = static_cast<int>(records.size());

    QString error;
    // The backup comes before the new file; if it fails, the save stops and the unreadable
    // original stays in place.
    if (unreadable_content()) {
        const QString backup = storage_path(STORAGE_FILE_NAME + QStringLiteral(".bak"));
        if (!write_file_atomically(backup, *unreadable_content(), &error)) {
            colored_print(QStringLiteral("保存自定义节点失败: ") + error, QStringLiteral("error"));
            print_trace(QStringLiteral("save_custom_nodes"), error);
            outcome.error = error;
            return outcome;
        }
        print(QStringLiteral("无法读取的自定义节点存储文件已备份到: ") + backup);
        unreadable_content().reset();
    }

    const std::string text = write_json(records, 2);
    if (!write_file_atomically(storage_file, QByteArrayView(text.data(), text.size()), &error)) {
        colored_print(QStringLiteral("保存自定义节点失败: ") + error, QStringLiteral("error"));
        print_trace(QStringLiteral("save_custom_nodes"), error);
        outcome.error = error;
        return outcome;
    }
    print(QStringLiteral("已保存 %1 个自定义节点到: %2")
              .arg(static_cast<qulonglong>(records.size()))
              .arg(storage_file));
    outcome.ok = true;
    return outcome;
}

CustomNodeSave save_custom_nodes_after_change() {
    // Only a setting equal to JSON true saves; a missing setting counts as true, any other value
    // as off.
    if (settings().get(QStringLiteral("nodes.auto_save_custom_nodes"), true) != Json(true))
        return CustomNodeSave{true, 0, QString(), QString(), true};
    return save_custom_nodes();
}

bool load_custom_nodes() {
    forget_stored_state();
    const QString storage_file = get_storage_path();
    if (!QFileInfo::exists(storage_file)) {
        print(QStringLiteral("未找到自定义节点存储文件，跳过加载"));
        // A missing file is no failure: true with nothing kept and the loaded count still -1, so
        // the console report prints nothing.
        return true;
    }
    QString error;
    const std::optional<Json> records = read_stored_records(storage_file, &error);
    if (!records) {
        print(QStringLiteral("加载自定义节点失败: ") + error);
        print_trace(QStringLiteral("load_custom_nodes"), error);
        load_failure() = QStringLiteral("加载自定义节点失败: ") + error;
        // Only a file that was read but did not parse or was not an array gets a backup.
        if (unreadable_content()) {
            const QString note =
                QStringLiteral("  下次保存前该文件会被备份为 %1.bak").arg(STORAGE_FILE_NAME);
            print(note);
            load_failure() += QLatin1Char('\n') + note;
        }
        return false;
    }

    int loaded_count = 0;
    for (const Json& record : *records) {
        QString name = QStringLiteral("未知");
        QString failure;
        // The name is taken early, even from a record that fails later, so messages and kept
        // entries can name it.
        if (record.is_object()) {
            const auto found = record.find("name");
            if (found != record.end() && found->is_string())
                name = QString::fromStdString(found->get<std::string>());
        } else {
            failure = QStringLiteral("记录不是对象");
        }
        QString category;
        QString source_code;
        if (failure.isEmpty()) {
            // Fields are checked in order and the first failure stops the rest; the name is
            // replaced only when all three are strings.
            const QString key_name = text_field(record, "name", &failure);
            if (failure.isEmpty())
                category = text_field(record, "category", &failure);
            if (failure.isEmpty())
                source_code = text_field(record, "source_code", &failure);
            if (failure.isEmpty())
                name = key_name;
        }
        if (!failure.isEmpty()) {
            print(QStringLiteral("加载节点 '%1' 失败: %2").arg(shown_name(name), failure));
            keep(record, name, false, failure);
            continue;
        }

        // A name already in the catalogue, built-in or loaded earlier in this loop (e.g. a
        // duplicate record), is kept as taken, so a save writes both the catalogue's node and this
        // record.
        if (node_catalogue().LOCAL_NODE_LIBRARY.contains(name)) {
            print(QStringLiteral("节点 '%1' 已存在，跳过加载").arg(shown_name(name)));
            keep(record, name, true, QStringLiteral("节点名已被占用"));
            continue;
        }

        NodeSourceReading reading = read_node_function(source_code);
        if (!reading.ok()) {
            QString reason = reading.error;
            // A failure other than a syntax error is reported with the fixed one-function reason,
            // whatever the reader's text.
            if (reading.syntax_error) {
                print(QStringLiteral("加载节点 '%1' 失败: %2").arg(shown_name(name), reading.error));
            } else {
                reason = QStringLiteral("必须定义且仅定义一个函数");
                print(QStringLiteral("节点 '%1' 源代码无效: 必须定义且仅定义一个函数").arg(shown_name(name)));
            }
            keep(record, name, false, reason);
            continue;
        }

        // The same verdict as at creation, edit and plugin import.
        const SecurityCheckResult check = check_node_safety(source_code);
        // Errors and warnings both print, but only the errors enter the kept reason, joined by a
        // full-width semicolon.
        if (!check.is_safe) {
            print(QStringLiteral("节点 '%1' 未通过安全检查:").arg(shown_name(name)));
            for (const QString& line : check.errors)
                print(QStringLiteral("  - ") + line);
            for (const QString& line : check.warnings)
                print(QStringLiteral("  警告: ") + line);
            keep(record, name, false,
                 QStringLiteral("未通过安全检查: ") + check.errors.join(QStringLiteral("；")));
            continue;
        }

        // The source is read, never run: its imports, top level and defaults run only when a
        // graph runs, in the node interpreter.
        const NodeFunctionPtr function = reading.function;
        function->name = name;
        function->category = category;
        function->is_custom = true;
        function->source = source_code;
        add_node_to_library(name, function, category);
        print(QStringLiteral("已加载自定义节点: %1 (%2)").arg(shown_name(name), shown_name(category)));
        ++loaded_count;
    }
    // Set only after the records were walked, so -1 still means none were processed.
    last_loaded_count() = loaded_count;
    print(custom_node_load_summary());
    return true;
}

QString custom_node_load_summary() {
    // max hides the -1 sentinel, so the summary says 0.
    const int loaded = std::max(0, last_loaded_count());
    if (load_problems().empty())
        return QStringLiteral("成功加载 %1 个自定义节点").arg(loaded);
    return QStringLiteral("成功加载 %1 个自定义节点，%2 个未能加载（记录保留在存储文件中）")
        .arg(loaded)
        .arg(static_cast<qulonglong>(load_problems().size()));
}

void report_custom_nodes_in_console() {
    // Loading ran before the window existed, so its lines went to standard output only; what
    // went wrong is repeated where a window user sees it.
    if (!load_failure().isEmpty())
        colored_print(load_failure(), QStringLiteral("error"));
    // Skipped when no records were processed (no file, or one that failed), so no empty summary is
    // shown.
    if (last_loaded_count() >= 0) {
        for (const QString& line : stored_node_problem_lines())
            colored_print(line, QStringLiteral("error"));
        colored_print(custom_node_load_summary(), load_problems().empty()
                                                      ? QStringLiteral("success")
                                                      : QStringLiteral("warning"));
    }
}

const std::vector<StoredNodeProblem>& stored_node_problems() {
    return load_problems();
}

QStringList stored_node_problem_lines() {
    QStringList lines;
    for (const StoredNodeProblem& problem : load_problems())
        lines << QStringLiteral("自定义节点 '%1' 未能加载: %2（记录保留在存储文件中）")
                     .arg(problem.name, problem.reason);
    return lines;
}

// Only nodes marked custom are gathered; all their imports are handed to check_node_imports in one
// call.
NodeImportReport check_custom_node_imports() {
    QList<NodeImports> nodes;
    for (const auto& [name, function] : node_catalogue().LOCAL_NODE_LIBRARY)
        if (function && function->is_custom)
            nodes.append({name, node_imported_modules(function->source)});
    return check_node_imports(nodes);
}

// Every record is kept as taken, so a save writes all of them even beside catalogue nodes of the
// same name; no problems or count are recorded. A file that does not parse is still backed up at
// the next save.
void keep_stored_custom_nodes() {
    forget_stored_state();
    const QString storage_file = get_storage_path();
    if (!QFileInfo::exists(storage_file))
        return;
    QString error;
    const std::optional<Json> records = read_stored_records(storage_file, &error);
    if (!records)
        return;
    for (const Json& record : *records) {
        QString name;
        if (record.is_object()) {
            const auto found = record.find("name");
            if (found != record.end() && found->is_string())
                name = QString::fromStdString(found->get<std::string>());
        }
        kept_records().push_back({record, name, true});
    }
}

} // namespace orvane
