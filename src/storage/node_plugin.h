#pragma once

#include "values/json_value.h"

#include <QList>
#include <QString>
#include <QStringList>

// The node plugin file: custom nodes grouped by category with the third-party packages their
// code imports, written by one installation and read by another. Building reads the catalogue;
// importing registers into it. Used from the GUI thread only.
namespace orvane {

inline const QString NODE_PLUGIN_TYPE = QStringLiteral("node_plugin");
inline const QString NODE_PLUGIN_VERSION = QStringLiteral("1.1");

// The nodes ticked in one category, in tree order.
struct PluginCategorySelection {
    QString category;
    QStringList nodes;
};

// Local time as YYYY-MM-DDTHH:MM:SS.ffffff, the fraction left out when it is zero.
QString plugin_timestamp();

// One node entry from the catalogue; null when the name is not in it.
Json plugin_node_entry(const QString& name);

// The whole file's object. Categories left empty (every node gone from the catalogue) are kept;
// node_count is given, not recounted.
Json build_node_plugin(const QList<PluginCategorySelection>& selection, int node_count,
                       const QString& created_at);

// Written atomically, UTF-8 as it is, indented by two spaces.
bool write_node_plugin(const QString& path, const Json& plugin, QString* error);

enum class PluginReadFailure { None, NotJson, Unreadable, WrongType };

struct NodePluginReading {
    Json plugin; // the file's object, when ok
    PluginReadFailure failure = PluginReadFailure::None;
    QString error; // the cause for Unreadable

    bool ok() const { return failure == PluginReadFailure::None; }
};

// Reads and checks the structure the importer relies on: an object of plugin_type
// "node_plugin" whose categories hold lists of node objects, and a list of dependency names.
NodePluginReading read_node_plugin(const QString& path);

// Display fields with their defaults when absent.
QString plugin_version(const Json& plugin);
QString plugin_created_at(const Json& plugin);
qint64 plugin_node_count(const Json& plugin);
QStringList plugin_dependencies(const Json& plugin);
QString plugin_node_name(const Json& node_entry);
QString plugin_node_source(const Json& node_entry);

// Registers one node of a plugin under `name` in `category` after the checks a stored custom
// node passes (one top-level function, the safety check). Its code is read, not run. An empty
// result means registered; otherwise it is the reason, and nothing was registered.
QString import_plugin_node(const QString& name, const QString& category, const QString& source);

} // namespace orvane
