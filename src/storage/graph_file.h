#pragma once

#include "core/nodes/param_value.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

class QGraphicsScene;

// Graph files: everything on the canvas as one JSON document ("nodes", "connections", "groups",
// "loop_nodes", "thread_nodes"), and the loader that rebuilds items from such a document or from
// a group file. Headless: works on any scene, with or without a view.
namespace orvane {

class SimpleNodeItem;

// Graph files above this size are refused (a file of several gigabytes or an endless device).
inline constexpr qint64 MAX_GRAPH_FILE_SIZE = qint64(512) * 1024 * 1024;

enum class GraphLoadMode { Overwrite, Increment };

struct GraphLoadResult {
    int created_count = 0;                         // file ids that produced an item
    int group_count = 0;                           // groups made
    QList<SimpleNodeItem*> created_function_nodes; // from "nodes" only
    QRectF created_groups_rect;                    // scene rectangle of the groups made
    // Node types the file names that the catalogue lacks, in the order first met, with the
    // number of placeholders made for each.
    QList<std::pair<QString, int>> missing_types;
    int placeholder_count = 0;
    int duplicate_wires = 0; // copies of a wire already loaded, dropped
    // What the load repaired or dropped, one line each, for the caller to print as warnings
    // once the load has succeeded (a failed load prints none of them).
    QStringList warnings;
};

// The document for the scene's items, in the scene's item order.
ParamValue build_graph_document(const QGraphicsScene* scene);

// Writes a document with a 4-space indent, atomically: a failed write keeps the old file.
bool write_graph_file(const QString& path, const ParamValue& document, QString* error);

// Reads and parses a file; no value and the reason in `error` when that fails (a file above
// MAX_GRAPH_FILE_SIZE included).
std::optional<ParamValue> read_graph_file(const QString& path, QString* error);

// Rebuilds the document's items in the scene, a group file as one group of everything it made.
// Overwrite mode replaces the scene's content; increment mode places the content to the right of
// the function nodes and groups already there. The whole document is built aside first and the
// scene changes only when all of it loaded, in one step: a document it cannot process throws
// std::runtime_error and leaves the scene exactly as it was. Nodes of types missing from the
// catalogue become placeholders; identical wires are loaded once; a node that several group
// entries list belongs to the last of them only (groups left without members are not made).
GraphLoadResult load_graph_document(QGraphicsScene* scene, const ParamValue& document,
                                    GraphLoadMode mode);

// Reads a file and loads it (as above). False, with the reason in `error`, when reading, parsing
// or processing fails; reading and parsing come first, so an unreadable file changes nothing.
bool load_graph_file(QGraphicsScene* scene, const QString& path, GraphLoadMode mode,
                     GraphLoadResult* result, QString* error);

// The line printed after a load, and the text with the counts: a success text only when nothing
// is missing.
QString graph_loaded_line(const QString& path, GraphLoadMode mode);
QString graph_loaded_summary(const GraphLoadResult& result);
// The warnings of a load, the missing node types (each with its count) last; empty when the file
// loaded whole.
QStringList graph_load_warnings(const GraphLoadResult& result);
// "'A'（2 个）、'B'（1 个）": the missing types of a load.
QString missing_types_text(const GraphLoadResult& result);

} // namespace orvane
