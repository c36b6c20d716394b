#pragma once

#include <QHash>
#include <QList>

// The one place that decides what a run of a graph with containers (loops, multithread nodes)
// does: which nodes run once, which run per iteration inside which container, which run once
// after a container with its collected results, whose result an iteration hands back, and the
// order of it all. The editor's runs and the exported script both walk this plan, so that they
// cannot disagree about what the graph computes.
//
// A container owns every node downstream of its iteration port (and, for a loop, the nodes
// inside its frame): these are its element nodes. Nodes that feed element nodes and belong to
// no container run with them, once per iteration. The nodes downstream of its aggregated-result
// port are its result nodes: they run once, right after its iterations. Every other node runs
// once, before or after containers as its wires demand.
namespace orvane {

class RunContainer;
class RunNode;
class RunVertex;

struct ContainerPlan {
    RunContainer* container = nullptr;
    // In run order; run once per iteration value or element.
    QList<RunNode*> element_nodes;
    // Element nodes on a cycle of wires (and those after them): they never run, and an
    // iteration of a container that has only such nodes gives None.
    QList<RunNode*> on_cycle;
    // The element node whose result an iteration gives back; null when there are no element
    // nodes: the iteration value itself is collected then (None with nodes on a cycle only).
    RunNode* collected = nullptr;
    // In run order; run once after the iterations.
    QList<RunNode*> result_nodes;
};

struct PlanStep {
    RunNode* node = nullptr; // a node run once, or
    int container = -1;      // the index of a container in RunPlan::containers
};

struct RunPlan {
    QList<ContainerPlan> containers;
    QList<PlanStep> steps;

    // The plan of a container, or null when it is not in the plan.
    const ContainerPlan* plan_of(const RunVertex* container) const;
    // The nodes the steps run once, in order.
    QList<RunNode*> once_nodes() const;
    // The once-run nodes before the first container step, and those after it.
    QList<RunNode*> nodes_before_containers() const;
    QList<RunNode*> nodes_after_containers() const;
};

// The plan over the function nodes `nodes` and the containers `containers`, both in canvas
// order (ties in the order follow it). Nodes on a cycle of wires, and those after them, are left
// out, as plain runs leave them out; a container waiting on such a node still runs, last.
RunPlan plan_run(const QList<RunNode*>& nodes, const QList<RunContainer*>& containers);

// The node whose result an iteration of `container` gives back, among its element nodes in run
// order: for a loop the latest node fed by its iteration port, for a multithread node the latest
// node that feeds no other element node; else the last node; null when there is none.
RunNode* collected_node(const RunVertex* container, const QList<RunNode*>& ordered);

} // namespace orvane
