#pragma once

#include "core/nodes/param_value.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <optional>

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
};

// The document for the scene's items, in the scene's item order.
ParamValue build_graph_document(const QGraphicsScene* scene);

// Writes a document with a 4-space indent, atomically: a failed write keeps the old file.
bool write_graph_file(const QString& path, const ParamValue& document, QString* error);

// Reads and parses a file; no value and the reason in `error` when that fails (a file above
// MAX_GRAPH_FILE_SIZE included).
std::optional<ParamValue> read_graph_file(const QString& path, QString* error);

// Rebuilds the document's items in the scene, a group file as one group of everything it made.
// Overwrite mode clears the scene first; increment mode places the content to the right of the
// function nodes and groups already there. Throws
// std::runtime_error for a document it cannot process; items made before that stay.
GraphLoadResult load_graph_document(QGraphicsScene* scene, const ParamValue& document,
                                    GraphLoadMode mode);

// Reads a file and loads it (as above). False, with the reason in `error`, when reading, parsing
// or processing fails; reading and parsing come first, so an unreadable file changes nothing.
bool load_graph_file(QGraphicsScene* scene, const QString& path, GraphLoadMode mode,
                     GraphLoadResult* result, QString* error);

// The line printed after a load, and the success text with the counts.
QString graph_loaded_line(const QString& path, GraphLoadMode mode);
QString graph_loaded_summary(const GraphLoadResult& result);

} // namespace orvane
