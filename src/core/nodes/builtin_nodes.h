#pragma once

#include "core/nodes/node_function.h"

#include <QHash>
#include <vector>

// The fifteen built-in nodes: their catalogue records, their display sources (shown to users)
// and their run sources (written into generated scripts).
namespace orvane {

// Fresh records of the built-in nodes, in catalogue order, each with its category set.
std::vector<NodeFunctionPtr> builtin_node_functions();

// Display name → run source, for the twelve built-in nodes that run as functions.
const QHash<QString, QString>& BUILTIN_NODE_SOURCE();

// The display source and the full documentation of a built-in node (empty for other names).
QString builtin_display_source(const QString& name);
QString builtin_docstring(const QString& name);

// The three catalogue entries that create containers instead of function nodes.
inline const QString RANGE_LOOP_NAME = QStringLiteral("区间循环");
inline const QString LIST_LOOP_NAME = QStringLiteral("List 循环");
inline const QString MULTITHREAD_NAME = QStringLiteral("多线程处理");

} // namespace orvane
