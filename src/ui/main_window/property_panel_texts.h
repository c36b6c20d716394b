#pragma once

#include "core/nodes/param_value.h"

#include <QString>

// The texts and value conversions the property panel shows: how a stored parameter value seeds
// an editor, the live previews of the loop containers and the fixed documentation of the three
// container entries.
namespace orvane {

// Python's truth value of a stored value: null, false, 0, 0.0, "", [] and {} are false.
bool python_truth(const ParamValue& value);

// The start value of an integer or decimal editor. Numbers are converted (a float truncated for
// the integer editor), booleans give 1 or 0 and numeric text is parsed; anything that names no
// finite number (null, other text, lists, maps) gives 0, so the editor is always built.
qint64 editor_int_value(const ParamValue& value);
// What the integer editor shows for a stored value, exactly: an integer of any size as its
// digits, integer text as its number, a float truncated, anything else as editor_int_value.
QString editor_int_decimal(const ParamValue& value);
double editor_float_value(const ParamValue& value);

// The type shown in a catalogue summary row: "str" for a parameter without annotation,
// otherwise the annotation text as written.
QString annotation_type_name(const QString& annotation);

// "将生成：..." for a range of `count` integers given its first `range_preview_length(count)`
// values: all of them up to ten, else the first five and the count.
QString range_preview_text(qint64 count, const ParamValue& first_values);
// How many leading values `range_preview_text` shows for a range of `count` integers.
qint64 range_preview_length(qint64 count);

// "有效列表：..." for stored list data, the "⚠ ..." hint for JSON that is not a list, or
// "错误：..." with the parser's message.
QString list_preview_text(const QString& list_data);

// Documentation of the container entries. The canvas texts carry the usage notes; the catalogue
// texts stop after the output ports.
QString range_loop_documentation(bool canvas);
QString list_loop_documentation(bool canvas);
QString multithread_documentation();

inline const QString LOOP_SOURCE_TEXT =
    QStringLiteral("循环节点是内置功能节点，不支持查看源代码。");
inline const QString MULTITHREAD_SOURCE_TEXT =
    QStringLiteral("多线程处理节点是内置功能节点，不支持查看源代码。");

} // namespace orvane
