/*
 * Builds, writes, reads and imports node plugin files. build_node_plugin asks plugin_node_entry
 * for each selected name, which reads the catalogue and the node's source, and merges every
 * entry's third-party imports into one sorted top-level list; write_node_plugin saves that object
 * through an atomic write. read_node_plugin runs a fixed ladder of checks and stops at the first
 * that fails, so a reading carries one failure kind. The plugin_* getters then read fields with
 * defaults, and import_plugin_node registers one node after its source parses and passes the
 * safety check.
 */
#include "storage/node_plugin.h"

#include "config/file_io.h"
#include "core/nodes/node_library.h"
#include "core/nodes/node_source_reader.h"
#include "storage/plugin_dependencies.h"
#include "utils/sandbox_checker.h"
#include "values/json_reader.h"
#include "values/json_writer.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace orvane {

namespace {

// Files above 64 MiB fail inside read_file_limited and are reported as Unreadable before any JSON
// parsing.
constexpr qint64 MAX_PLUGIN_FILE_BYTES = 64LL * 1024 * 1024;

std::string utf8(const QString& text) {
    return text.toStdString();
}

// The fallback covers both a missing key and a value of another type, so "version": 2 reads as the
// fallback and a non-string plugin_type reads as empty.
QString string_field(const Json& object, const char* key, const QString& fallback) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

// The reason the object does not have the importer's structure, or empty.
QString structure_error(const Json& plugin) {
    // Only keys that are present are type-checked; absent ones pass, and the getters below supply
    // their defaults. The checks run in this order and the first failure found is the returned
    // reason.
    for (const char* key : {"version", "created_at"}) {
        const auto it = plugin.find(key);
        if (it != plugin.end() && !it->is_string())
            return QStringLiteral("'%1' 不是字符串").arg(QLatin1String(key));
    }
    // A value not stored as an integer, such as 3.5 or "3", is refused here, in line with
    // plugin_node_count, which would read it as 0.
    if (const auto it = plugin.find("node_count"); it != plugin.end() && !it->is_number_integer())
        return QStringLiteral("'node_count' 不是整数");
    if (const auto it = plugin.find("dependencies"); it != plugin.end()) {
        if (!it->is_array())
            return QStringLiteral("'dependencies' 不是列表");
        for (const Json& name : *it)
            if (!name.is_string())
                return QStringLiteral("'dependencies' 中有不是字符串的项");
    }
    // A file with no "categories", or a category with no "nodes", is accepted and simply offers no
    // nodes.
    const auto categories = plugin.find("categories");
    if (categories == plugin.end())
        return QString();
    if (!categories->is_object())
        return QStringLiteral("'categories' 不是对象");
    for (const auto& [category, entry] : categories->items()) {
        const QString where = QString::fromStdString(category);
        if (!entry.is_object())
            return QStringLiteral("分类 '%1' 不是对象").arg(where);
        const auto nodes = entry.find("nodes");
        if (nodes == entry.end())
            continue;
        if (!nodes->is_array())
            return QStringLiteral("分类 '%1' 的 'nodes' 不是列表").arg(where);
        for (const Json& node : *nodes) {
            if (!node.is_object())
                return QStringLiteral("分类 '%1' 中有不是对象的节点").arg(where);
            // Only the two node fields that plugin_node_name and plugin_node_source read are
            // checked, so a non-string there cannot silently turn into the getter's fallback.
            for (const char* key : {"name", "source_code"}) {
                const auto it = node.find(key);
                if (it != node.end() && !it->is_string())
                    return QStringLiteral("分类 '%1' 中节点的 '%2' 不是字符串")
                        .arg(where, QLatin1String(key));
            }
        }
    }
    return QString();
}

} // namespace

// Splits microseconds since the epoch into whole seconds for strftime and a six-digit fraction:
// 5,000,042 µs gives seconds 5 and fraction 42, printed as ".000042"; a fraction of 0 adds
// nothing.
QString plugin_timestamp() {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    const long fraction = static_cast<long>(micros % 1000000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    QString result = QString::fromLatin1(text);
    if (fraction != 0)
        result += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    return result;
}

// A null Json tells build_node_plugin to skip a name that is no longer in the catalogue.
Json plugin_node_entry(const QString& name) {
    const NodeFunctionPtr function = get_node_function(name);
    if (!function)
        return Json();
    const QString source = get_node_source_code(name);
    Json parameters = Json::array();
    for (const NodeParameter& parameter : function->parameters)
        parameters.push_back(utf8(parameter.name));
    // The stored form of the return annotation is read from the source, as when it was made.
    const NodeSourceReading reading = read_node_function(source);
    // When the source does not read as one function, the annotation held by the loaded function is
    // stored instead.
    const QString return_type = reading.ok() ? reading.return_type : function->return_annotation;
    Json dependencies = Json::array();
    // These are sorted third-party import names, not install names; normalize_package_name is not
    // applied here.
    for (const QString& module : node_dependencies(source))
        dependencies.push_back(utf8(module));

    Json entry = Json::object();
    entry["name"] = utf8(name);
    entry["source_code"] = utf8(source);
    entry["parameters"] = std::move(parameters);
    entry["return_type"] = utf8(return_type);
    entry["docstring"] = utf8(function->docstring);
    entry["dependencies"] = std::move(dependencies);
    return entry;
}

// Nodes within a category keep the selection's order. Categories are keyed by name, so a later
// selection with the same category name replaces an earlier one.
Json build_node_plugin(const QList<PluginCategorySelection>& selection, int node_count,
                       const QString& created_at) {
    QSet<QString> all_dependencies;
    Json categories = Json::object();
    for (const PluginCategorySelection& category : selection) {
        Json nodes = Json::array();
        for (const QString& name : category.nodes) {
            Json entry = plugin_node_entry(name);
            if (entry.is_null())
                continue;
            // Each entry's list was built from strings in plugin_node_entry, so get<std::string>
            // holds; the set merges modules that several nodes share.
            for (const Json& module : entry["dependencies"])
                all_dependencies.insert(QString::fromStdString(module.get<std::string>()));
            nodes.push_back(std::move(entry));
        }
        categories[utf8(category.category)] = Json{{"nodes", std::move(nodes)}};
    }
    // Sorting makes the file's dependency order independent of the set's iteration order.
    QStringList sorted(all_dependencies.begin(), all_dependencies.end());
    std::sort(sorted.begin(), sorted.end());
    Json dependencies = Json::array();
    for (const QString& module : sorted)
        dependencies.push_back(utf8(module));

    Json plugin = Json::object();
    plugin["plugin_type"] = utf8(NODE_PLUGIN_TYPE);
    plugin["version"] = utf8(NODE_PLUGIN_VERSION);
    plugin["created_at"] = utf8(created_at);
    plugin["node_count"] = node_count;
    plugin["dependencies"] = std::move(dependencies);
    plugin["categories"] = std::move(categories);
    return plugin;
}

bool write_node_plugin(const QString& path, const Json& plugin, QString* error) {
    const std::string text = write_json(plugin, 2);
    return write_file_atomically(path, QByteArrayView(text.data(), text.size()), error);
}

NodePluginReading read_node_plugin(const QString& path) {
    NodePluginReading reading;
    const std::optional<QByteArray> bytes =
        read_file_limited(path, MAX_PLUGIN_FILE_BYTES, &reading.error);
    if (!bytes) {
        reading.failure = PluginReadFailure::Unreadable;
        return reading;
    }
    // NotJson and WrongType leave error empty; only Unreadable carries a cause, the one
    // read_file_limited wrote or one set below.
    std::optional<Json> value = read_json(std::string_view(bytes->constData(), bytes->size()));
    if (!value) {
        reading.failure = PluginReadFailure::NotJson;
        return reading;
    }
    if (!value->is_object()) {
        reading.failure = PluginReadFailure::Unreadable;
        reading.error = QStringLiteral("文件的顶层不是对象");
        return reading;
    }
    // A missing or non-string plugin_type compares as empty, so it also counts as WrongType.
    if (string_field(*value, "plugin_type", QString()) != NODE_PLUGIN_TYPE) {
        reading.failure = PluginReadFailure::WrongType;
        return reading;
    }
    reading.error = structure_error(*value);
    if (!reading.error.isEmpty()) {
        reading.failure = PluginReadFailure::Unreadable;
        return reading;
    }
    reading.plugin = std::move(*value);
    return reading;
}

QString plugin_version(const Json& plugin) {
    return string_field(plugin, "version", QStringLiteral("1.0"));
}

QString plugin_created_at(const Json& plugin) {
    return string_field(plugin, "created_at", QStringLiteral("未知"));
}

// A missing or non-integer node_count gives 0; an unsigned value is read through the unsigned
// getter before the conversion.
qint64 plugin_node_count(const Json& plugin) {
    const auto it = plugin.find("node_count");
    if (it == plugin.end() || !it->is_number_integer())
        return 0;
    return it->is_number_unsigned() ? static_cast<qint64>(it->get<quint64>()) : it->get<qint64>();
}

// Non-string items are skipped, so this works on any object, not only one that read_node_plugin
// accepted.
QStringList plugin_dependencies(const Json& plugin) {
    QStringList names;
    const auto it = plugin.find("dependencies");
    if (it != plugin.end() && it->is_array())
        for (const Json& name : *it)
            if (name.is_string())
                names << QString::fromStdString(name.get<std::string>());
    return names;
}

QString plugin_node_name(const Json& node_entry) {
    return string_field(node_entry, "name", QStringLiteral("未知"));
}

QString plugin_node_source(const Json& node_entry) {
    return string_field(node_entry, "source_code", QString());
}

// Checks run in this order and the first failure is returned: a name already in
// LOCAL_NODE_LIBRARY, a source that does not read as exactly one function, then the safety check.
QString import_plugin_node(const QString& name, const QString& category, const QString& source) {
    if (node_catalogue().LOCAL_NODE_LIBRARY.contains(name))
        return QStringLiteral("节点名 '%1' 已存在").arg(name);
    NodeSourceReading reading = read_node_function(source);
    if (!reading.ok()) {
        // No syntax error and a non-negative count means the source parsed but held a number of
        // functions other than one, which gets the fixed message; otherwise the reader's own error
        // is passed on.
        if (!reading.syntax_error && reading.function_count >= 0)
            return QStringLiteral("源代码必须定义且仅定义一个函数");
        return reading.error;
    }
    // The same verdict as at creation and at start-up. The source is read, never run.
    const SecurityCheckResult check = check_node_safety(source);
    if (!check.is_safe)
        return QStringLiteral("未通过安全检查: ") + check.errors.join(QStringLiteral("；"));

    // The parsed function is renamed to the plugin's name and marked custom with its source before
    // add_node_to_library stores it under the category.
    const NodeFunctionPtr function = reading.function;
    function->name = name;
    function->is_custom = true;
    function->source = source;
    add_node_to_library(name, function, category);
    return QString();
}

} // namespace orvane
