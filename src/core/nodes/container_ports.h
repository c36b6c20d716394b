#pragma once

#include <QString>
#include <QStringList>

// The port names of the containers: what wires in graph files name, what the canvas items show
// and what runs read.
namespace orvane::container_ports {

inline const QString RANGE_START = QStringLiteral("最小值");
inline const QString RANGE_END = QStringLiteral("最大值");
inline const QString RANGE_STEP = QStringLiteral("步长");
inline const QString LIST_DATA = QStringLiteral("列表数据");
inline const QString INPUT_LIST = QStringLiteral("输入列表");
inline const QString THREAD_COUNT = QStringLiteral("线程数量");
inline const QString RETURN_ORDER = QStringLiteral("返回顺序");
// The outputs of every container: the current element, and the collected results.
inline const QString ITERATION_VALUE = QStringLiteral("迭代值");
inline const QString COLLECTED_RESULTS = QStringLiteral("汇总结果");

inline QStringList range_loop_inputs() { return {RANGE_START, RANGE_END, RANGE_STEP}; }
inline QStringList list_loop_inputs() { return {LIST_DATA}; }
inline QStringList multithread_inputs() { return {INPUT_LIST, THREAD_COUNT, RETURN_ORDER}; }
inline QStringList container_outputs() { return {ITERATION_VALUE, COLLECTED_RESULTS}; }

} // namespace orvane::container_ports
