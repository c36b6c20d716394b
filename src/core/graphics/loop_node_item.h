#pragma once

#include "core/graphics/container_node_item.h"
#include "core/nodes/loop_settings.h"
#include "core/nodes/param_value.h"

#include <QSet>

// A loop container: makes the engine run the nodes wired to its "迭代值" output (and its member
// function nodes) once per iteration value and collect the results on "汇总结果". A range loop
// iterates the integers of a half-open interval, a list loop the elements of a JSON list. Both
// kinds carry both sets of settings; each ignores the other's.
namespace orvane {

class SimpleNodeItem;

class LoopNodeItem : public ContainerNodeItem {
public:
    enum { Type = graphics_type::LOOP_NODE };

    static constexpr qreal MIN_WIDTH = 180;
    static constexpr qreal MIN_HEIGHT = 100;
    static constexpr qreal MAX_NAME_WIDTH = 140;
    static inline const QString LOOP_TYPE_RANGE = LoopSettings::LOOP_TYPE_RANGE;
    static inline const QString LOOP_TYPE_LIST = LoopSettings::LOOP_TYPE_LIST;
    static inline const QString DEFAULT_LIST_DATA = LoopSettings::DEFAULT_LIST_DATA;
    static constexpr qint64 MAX_ITERATIONS = LoopSettings::MAX_ITERATIONS;

    explicit LoopNodeItem(const QString& loop_name = QStringLiteral("循环"),
                          const QString& loop_type = LOOP_TYPE_RANGE, qreal x = 0, qreal y = 0);
    ~LoopNodeItem() override;

    QString loop_name() const { return _name; }
    void set_loop_name(const QString& name) { _set_name(name); }
    QString loop_type() const { return _settings.loop_type; }
    bool is_range_loop() const { return _settings.is_range_loop(); }
    const LoopSettings& settings() const { return _settings; }
    // Takes every setting but the kind of loop.
    void set_settings(const LoopSettings& settings);

    // Checking setters: a value that cannot be used prints a warning and stores the default
    // (0, 10 and 1; "[]" for the list data). A null value stores the default silently, except
    // for the list data.
    qint64 range_start() const { return _settings.range_start; }
    void set_range_start(const ParamValue& value);
    qint64 range_end() const { return _settings.range_end; }
    void set_range_end(const ParamValue& value);
    qint64 range_step() const { return _settings.range_step; }
    void set_range_step(const ParamValue& value);
    QString list_data() const { return _settings.list_data; }
    void set_list_data(const ParamValue& value);

    // Range loop: the integers of range(start, end, step), as Python gives them. List loop: the
    // parsed list data (whatever JSON value it holds); an empty list when it does not parse.
    ParamValue get_iterator_values();
    // Range loop: the number of iteration values, computed without building them. List loop:
    // the number of elements when the data is a list, else -1.
    qint64 iteration_count() const;
    // The first `limit` iteration values, for previews; never prints.
    ParamValue first_iterator_values(qint64 limit) const;

    // Members: function nodes the engine runs per iteration too. Not child items.
    QList<SimpleNodeItem*> nodes() const { return _nodes.values(); }
    void add_node(SimpleNodeItem* node);
    void remove_node(SimpleNodeItem* node);
    bool contains_node(SimpleNodeItem* node) const { return _nodes.contains(node); }
    // Called by a member that is being destroyed: forgets it without touching the bounds.
    void _forget_node(SimpleNodeItem* node) { _nodes.remove(node); }

    // Execution state written by the engine.
    const ParamValue& loop_results() const { return _loop_results; }
    void set_loop_results(ParamValue results);
    int current_index() const { return _current_index; }
    int total_iterations() const { return _total_iterations; }
    void reset_execution_state();
    void update_iterator_display(int index) { _current_index = index; }
    void add_result(const ParamValue& value) { _loop_results.push_back(value); }
    ParamValue& get_aggregated_result() { return _loop_results; }

    QString display_name() const override { return _name; }
    int type() const override { return Type; }
    void lay_out_text() override;

protected:
    QColor _header_fill() const override;

private:
    void _update_bounds();

    LoopSettings _settings;
    bool _updating_bounds = false;
    QSet<SimpleNodeItem*> _nodes;
    ParamValue _loop_results = ParamValue::array();
    int _current_index = -1;
    int _total_iterations = 0;
};

} // namespace orvane
