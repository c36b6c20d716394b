#pragma once

#include <QList>

// Dependency order of canvas nodes: in-degree counting over the wires between nodes of the
// list, a first-in first-out queue, ties in list order. Nodes on a cycle of wires, and those
// after them, are left out.
namespace orvane {

class RunVertex;

QList<RunVertex*> dependency_order(const QList<RunVertex*>& nodes);

} // namespace orvane
