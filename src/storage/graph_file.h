#pragma once

#include "core/nodes/param_value.h"
#include "storage/graph_reader.h"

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

// The document for the scene's items, in the scene's item order.
ParamValue build_graph_document(const QGraphicsScene* scene);

// Writes a document with a 4-space indent, atomically: a failed write keeps the old file.
bool write_graph_file(const QString& path, const ParamValue& document, QString* error);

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

} // namespace orvane
