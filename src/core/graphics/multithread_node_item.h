#pragma once

#include "core/graphics/container_node_item.h"
#include "core/nodes/multithread_settings.h"
#include "core/nodes/param_value.h"

// The multithread container: makes the engine run the chain wired to its "迭代值" output once
// for every element of its input list on a pool of worker threads, and pass the collected
// results on through "汇总结果", in input order or in completion order.
namespace orvane {

class MultithreadNodeItem : public ContainerNodeItem {
public:
    enum { Type = graphics_type::MULTITHREAD_NODE };

    static constexpr qreal MIN_WIDTH = 200;
    static constexpr qreal MIN_HEIGHT = 110;
    static constexpr qreal MAX_NAME_WIDTH = 160;
    static inline const QString ORDER_INPUT = MultithreadSettings::ORDER_INPUT;
    static inline const QString ORDER_COMPLETION = MultithreadSettings::ORDER_COMPLETION;

    explicit MultithreadNodeItem(const QString& node_name = QStringLiteral("多线程处理"),
                                 qreal x = 0, qreal y = 0);

    QString node_name() const { return _name; }
    void set_node_name(const QString& name) { _set_name(name); }
    // The same name, so that messages can name loops and multithread nodes alike.
    QString loop_name() const { return _name; }

    // Checking setters; they never print. A list is stored as its JSON text, a string only when
    // it is valid JSON; anything else stores "[]".
    QString input_list() const { return _settings.input_list; }
    void set_input_list(const ParamValue& value) { _settings.set_input_list(value); }
    // The integer conversion raised to at least 1; 4 when the value is not an integer.
    int thread_count() const { return _settings.thread_count; }
    void set_thread_count(const ParamValue& value) { _settings.set_thread_count(value); }
    // "按完成顺序" is kept; anything else stores "按输入顺序".
    QString return_order() const { return _settings.return_order; }
    void set_return_order(const ParamValue& value) { _settings.set_return_order(value); }
    const MultithreadSettings& settings() const { return _settings; }
    void set_settings(const MultithreadSettings& settings) { _settings = settings; }

    // "输入列表", "线程数量" and "返回顺序" with the current settings, like a function node's
    // parameter values.
    ParamValue param_values() const;
    // The parsed input list; an empty list when it does not parse.
    ParamValue get_input_list() const { return _settings.parsed_input_list(); }
    int get_thread_count() const { return _settings.thread_count; }
    QString get_return_order() const { return _settings.return_order; }

    void reset_execution_state() { _results = ParamValue::array(); }
    void add_result(const ParamValue& value) { _results.push_back(value); }
    void set_results(ParamValue results) { _results = std::move(results); }
    ParamValue& get_aggregated_result() { return _results; }

    QString display_name() const override { return _name; }
    int type() const override { return Type; }

protected:
    QColor _header_fill() const override { return QColor(70, 100, 160, 120); }

private:
    MultithreadSettings _settings;
    ParamValue _results = ParamValue::array();
};

} // namespace orvane
