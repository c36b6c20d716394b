/*
 * Builds the multithread container with its fixed ports and exposes its settings as a parameter
 * object.
 */
#include "core/graphics/multithread_node_item.h"

#include "core/nodes/container_ports.h"
#include "core/nodes/container_values.h"

#include <algorithm>
#include <limits>

namespace orvane {

MultithreadNodeItem::MultithreadNodeItem(const QString& node_name, qreal x, qreal y)
    : ContainerNodeItem(node_name, MIN_WIDTH, MIN_HEIGHT, MAX_NAME_WIDTH, x, y) {
    _finish_construction(container_ports::multithread_inputs(),
                         container_ports::container_outputs());
}

// The keys are the port names from container_ports, so the result has the same shape as a function
// node's param_values: the list as JSON text, the count as a number and the order as text.
ParamValue MultithreadNodeItem::param_values() const {
    ParamValue values = ParamValue::object();
    values[container_ports::INPUT_LIST.toStdString()] = _settings.input_list.toStdString();
    values[container_ports::THREAD_COUNT.toStdString()] = _settings.thread_count;
    values[container_ports::RETURN_ORDER.toStdString()] = _settings.return_order.toStdString();
    return values;
}

} // namespace orvane
