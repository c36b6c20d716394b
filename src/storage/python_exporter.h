#pragma once

#include "core/engine/graph_snapshot.h"
#include "core/engine/run_graph.h"
#include "core/engine/run_plan.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <utility>

// Writes a graph as a stand-alone Python script: a header, the imports, one function per
// function node (made from the node's source in a namespace of its own and bound to
// {FUNC}_{INDEX}, by the node's place among the exported items) and a main function that walks
// the run plan the editor's run walks, with range and list loops as for-loops and multithread
// nodes as a thread pool.
namespace orvane {

using ExportOutcome = std::pair<bool, QString>;

class PythonExporter {
public:
    // The exported items are the snapshot's nodes, loops and multithread nodes in canvas order.
    explicit PythonExporter(const GraphSnapshot& graph);

    // Writes the script to `path` (atomically). (true, "已导出 {n} 个节点") or (false, why).
    ExportOutcome export_file(const QString& path);
    // The script text; throws EngineError when a node has no usable source.
    QString build_script();

    struct FunctionRecord {
        QString func_name;   // as the source defines it
        QString unique_name; // {FUNC}_{INDEX}
        QString source;      // as the node has it
        const RunNode* node = nullptr;
        QString name;
        int index = 0;
    };

    QList<RunVertex*> all_nodes;
    QSet<QString> all_imports;
    QList<FunctionRecord> node_functions;
    QHash<const RunVertex*, int> node_id_to_idx;

private:
    void _collect_functions();
    QString _header() const;
    QString _imports() const;
    QString _functions() const;
    QString _main();
    QString _simple_block(const RunNode* node, const QString& indent, bool in_loop_body) const;
    QString _loop_block(RunLoop* loop, const ContainerPlan& plan);
    QString _multithread_block(RunMultithread* item, const ContainerPlan& plan);
    QString _argument(const RunNode* node, const RunPort* port, bool in_loop_body) const;
    QString _loop_input(const RunLoop* loop, const QString& port_name) const;
    const FunctionRecord* _record(const RunNode* node) const;

    RunGraph _graph;
    // The multithread element being written, whose nodes read each other's local results.
    const ContainerPlan* _element_body = nullptr;
};

// Exports a graph to `path`.
ExportOutcome export_graph_to_python(const GraphSnapshot& graph, const QString& path);

} // namespace orvane
