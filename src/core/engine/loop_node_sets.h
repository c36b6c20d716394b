#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Which function nodes a container (loop or multithread node) runs: the nodes fed by its
// iteration port, the nodes fed by its aggregated-result port, each with everything downstream
// of them and everything that feeds those, and the test for nodes that wait on outside work.
namespace orvane {

class RunVertex;
struct RunWire;
class RunNode;

inline const QString ITERATION_PORT = QStringLiteral("迭代值");
inline const QString AGGREGATE_PORT = QStringLiteral("汇总结果");

// Node names that mark nodes waiting on outside work.
inline const QStringList ASYNC_NODE_TYPES = {
    QStringLiteral("网络请求"),          QStringLiteral("HTTP 请求"),
    QStringLiteral("上传文件返回链接"),  QStringLiteral("API 请求"),
    QStringLiteral("kemiro 带文件对话"),
};

// Source fragments that mark a custom node waiting on outside work (plain substrings).
inline const QStringList ASYNC_CODE_PATTERNS = {
    QStringLiteral("requests.request"), QStringLiteral("requests.post"),
    QStringLiteral("requests.get"),     QStringLiteral("httpx."),
    QStringLiteral("aiohttp."),         QStringLiteral("asyncio."),
    QStringLiteral("await "),           QStringLiteral("time.sleep"),
};

// The sets are kept in the order in which they were found, so that console lines are stable.
struct TiedNodes {
    QList<RunNode*> iteration_nodes;
    QList<RunNode*> result_nodes;
};

// The node a wire starts at (nullptr for a wire without ports).
RunVertex* wire_source(const RunWire* wire);
// Whether a wire starts at the named output port of `container`.
bool starts_at(const RunWire* wire, const RunVertex* container, const QString& port_name);
// Whether a wire starts at the named output port of any loop item.
bool starts_at_loop_port(const RunWire* wire, const QString& port_name);

// Nodes of `nodes`, other than the container, with an input wire from its port `port_name`.
QList<RunNode*> _direct_nodes(const RunVertex* container, const QString& port_name,
                              const QList<RunNode*>& nodes);
// `start` plus every node of `nodes` reached breadth first along output wires.
QList<RunNode*> _downstream_closure(const QList<RunNode*>& start, const QList<RunNode*>& nodes);
// `start` plus every function node reached breadth first against input wires, whether it is in
// the given node list or not.
QList<RunNode*> _upstream_closure(const QList<RunNode*>& start);

// Iteration nodes and result nodes of a container among `nodes`.
TiedNodes nodes_tied_to(const RunVertex* container, const QList<RunNode*>& nodes);

// True when a node is named in ASYNC_NODE_TYPES or is a custom node whose source holds one of
// ASYNC_CODE_PATTERNS. Built-in sources are not searched.
bool _has_async_nodes(const QList<RunNode*>& nodes);

// The node names as a Python list of texts shows them: ['整数', '打印节点'].
QString name_list(const QList<RunNode*>& nodes);

} // namespace orvane
