#pragma once

#include "core/engine/result_markers.h"
#include "core/nodes/param_value.h"

#include <QList>
#include <QString>
#include <QStringList>

// The two scripts that run a chain of nodes once per iteration value: the loop script (every
// iteration of a loop in one child process) and the element script (one element of a
// multithread node per child process). Both are built from plain call records, so that the
// canvas walk that makes the records and the text layout stay apart.
namespace orvane {

struct PreviewRequest;

// How many iterations of a loop get previews (a strip on each node of the loop).
inline constexpr int PREVIEWED_ITERATIONS = 50;

// One node call in an iteration script.
struct ScriptCall {
    int position = 0;  // the node's place in the run order; names its result entry node_{K}
    QString name;      // the node's name, for comments and log lines
    QString source;    // the node's source, run in a namespace of its own
    QString func_name; // the function of the source the call names
    QStringList args;  // "port=value text" items, in port order
};

// The markers of the two scripts' result blocks for a run's token (new_marker_token).
ResultMarkers loop_markers(const QString& token);
ResultMarkers thread_markers(const QString& token);

// The loop script: runs `calls` in order once per value of `iterator_values` and collects the
// entry `result_key` ("node_{K}") of every iteration, null when no call was made. Its block
// also lists every failure as {iteration, node: "node_{K}", error}, and the last iteration's
// entries as "last_results". With `previews`, the first PREVIEWED_ITERATIONS iterations also
// write the previews of every call's result into its folder and list them under "previews", by
// "node_{K}", in iteration order.
QString build_loop_script(const QList<ScriptCall>& calls, const QStringList& modules,
                          const ParamValue& iterator_values, const QString& result_key,
                          const QString& token, const PreviewRequest* previews = nullptr);

// The element script: runs `calls` in order for one element and prints the entry
// `result_key` as its result, with the failures of its calls as {node: "node_{K}", error}.
QString build_thread_script(const QList<ScriptCall>& calls, const QStringList& modules,
                            const ParamValue& item, const QString& result_key,
                            const QString& token);

// A node name as it stands inside a single-quoted f-string that prints it: the name as printed
// names are shown (shown_name), escaped as in a Python text literal, with its braces doubled.
QString _fstring_name(const QString& name);

} // namespace orvane
