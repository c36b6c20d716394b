#pragma once

#include "core/nodes/param_value.h"

#include <QString>

// The settings of a loop and the values it iterates over: plain data, so that the canvas item
// and the engine's copy of a graph share one set of rules.
namespace orvane {

struct LoopSettings {
    static inline const QString LOOP_TYPE_RANGE = QStringLiteral("range");
    static inline const QString LOOP_TYPE_LIST = QStringLiteral("list");
    static inline const QString DEFAULT_LIST_DATA =
        QStringLiteral(R"(["item1", "item2", "item3"])");
    // A range is never expanded into more values than this: a mistyped end such as 10^12 would
    // otherwise exhaust the editor's memory.
    static constexpr qint64 MAX_ITERATIONS = 1'000'000;

    QString loop_type = LOOP_TYPE_RANGE;
    qint64 range_start = 0;
    qint64 range_end = 10;
    qint64 range_step = 1;
    QString list_data = DEFAULT_LIST_DATA;
    // The last value given to each range setting when it was an integer beyond 64 bits (its
    // decimal text), else empty. Ranges run exactly with settings below 2**125 in size; larger
    // ones fail the loop, since running the default in their place would give plainly wrong
    // iterations.
    QString start_beyond_64_bits, end_beyond_64_bits, step_beyond_64_bits;

    // The exact settings (integers of any size), as files and exported scripts hold them.
    ParamValue range_start_value() const;
    ParamValue range_end_value() const;
    ParamValue range_step_value() const;

    bool is_range_loop() const { return loop_type != LOOP_TYPE_LIST; }

    // Checking setters: a value that cannot be used prints a warning and stores the default
    // (0, 10 and 1; "[]" for the list data). A null value stores the default silently, except
    // for the list data.
    void set_range_start(const ParamValue& value);
    void set_range_end(const ParamValue& value);
    void set_range_step(const ParamValue& value);
    void set_list_data(const ParamValue& value);

    // Range loop: the integers of range(start, end, step), as Python gives them. List loop: the
    // parsed list data (whatever JSON value it holds); an empty list when it does not parse.
    // Problems are printed naming the loop.
    ParamValue iterator_values(const QString& loop_name) const;
    // Why the range cannot be run: a setting beyond 64 bits, or "迭代次数过多：{n} 次，超过上限
    // {max} 次"; an empty string when it can (always for a list loop).
    QString range_run_error() const;
    // How many values a range gives, or how many elements the list data holds (-1 when it is
    // not a list).
    qint64 iteration_count() const;
    // At most `limit` of the first iteration values, without expanding the rest.
    ParamValue first_iterator_values(qint64 limit) const;
};

} // namespace orvane
