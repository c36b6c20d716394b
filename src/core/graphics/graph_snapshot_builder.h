#pragma once

#include "core/engine/graph_snapshot.h"

class QGraphicsScene;

// Copies what a run needs from the canvas, in one pass over the scene's items.
namespace orvane {

// Every function node, loop, multithread node and wire of the scene, in the scene's item order.
// Item ids are the nodes' `node_id`.
GraphSnapshot snapshot_of_scene(const QGraphicsScene* scene);

} // namespace orvane
