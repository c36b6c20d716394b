#pragma once

#include "core/model/graph_model.h"
#include "core/nodes/param_value.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

// Reading a graph file's document into a model: every rule of what a file may hold, what is
// repaired (with a warning) and what makes the whole file unreadable lives here, so that the
// canvas, `orvane run` and `orvane export` read a file the same way.
namespace orvane {

class SimpleNodeItem;

// Graph files above this size are refused (a file of several gigabytes or an endless device).
inline constexpr qint64 MAX_GRAPH_FILE_SIZE = qint64(512) * 1024 * 1024;

enum class GraphLoadMode { Overwrite, Increment };

struct GraphLoadResult {
    int created_count = 0;                         // file ids that produced a node
    int group_count = 0;                           // groups made
    QList<SimpleNodeItem*> created_function_nodes; // canvas loads: the items from "nodes" only
    QRectF created_groups_rect;                    // canvas loads: rectangle of the groups made
    // Node types the file names that the catalogue lacks, in the order first met, with the
    // number of placeholders made for each.
    QList<std::pair<QString, int>> missing_types;
    int placeholder_count = 0;
    int duplicate_wires = 0; // copies of a wire already loaded, dropped
    // What the load repaired or dropped, one line each, for the caller to print as warnings
    // once the load has succeeded (a failed load prints none of them).
    QStringList warnings;
};

struct GraphReading {
    GraphModel model;
    GraphLoadResult result;
    // The function nodes of the file's "nodes" list (not those only listed inside a loop).
    QList<NodeId> listed_function_nodes;
};

// Reads a document ("nodes", "connections", "groups", "loop_nodes", "thread_nodes", or a group
// file with "group_name"), every position moved by `offset`. Throws std::runtime_error naming
// the fault when the document cannot be read. Types missing from the catalogue become
// placeholders with the ports the file gives them; identical wires are read once; wires to
// ports a node does not have are dropped; a node that several group entries list belongs to
// the last of them only.
GraphReading read_graph_document(const ParamValue& document, QPointF offset = {});

// Reads and parses a file; no value and the reason in `error` when that fails (a file above
// MAX_GRAPH_FILE_SIZE included).
std::optional<ParamValue> read_graph_file(const QString& path, QString* error);

// Reads a file into a model (as read_graph_document). False, with the reason in `error`, when
// reading, parsing or processing fails.
bool read_graph_model_file(const QString& path, GraphReading* reading, QString* error);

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
