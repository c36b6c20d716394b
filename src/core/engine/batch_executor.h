#pragma once

#include "core/engine/node_preview.h"
#include "core/nodes/param_value.h"

#include <QHash>
#include <QList>
#include <QString>
#include <memory>

// Runs a list of function nodes with one start of the node interpreter: orders them by their
// wires, writes one script holding every node's function and a main function that calls them
// in that order, runs it and reads every node's result or error back from one JSON block.
namespace orvane {

class RunNode;

inline constexpr int BATCH_TIMEOUT_SECONDS = 300;

// What a failed node does to the nodes after it. A skipped node is not called; it counts as
// failed for the nodes that read its result, and names the failure at the root of its chain.
enum class FailureRule {
    CallAll,        // every node is called, with None for a missing result
    SkipDependents, // the nodes that read a failed node's result are skipped
    StopRun,        // after the first failure no node is called
};

// The rule a graph run follows: the setting "stop on error" chooses between the last two.
inline FailureRule failure_rule(bool stop_on_error) {
    return stop_on_error ? FailureRule::StopRun : FailureRule::SkipDependents;
}

// Results are keyed "node_{i}", i being the node's place in the run order.
struct BatchOutcome {
    bool success = false;
    Json results = Json::object();
    QString log;
    // Seconds each node that was called ran, by the same keys.
    Json times = Json::object();
    // The previews of the results that have one, by the same keys (only when asked for).
    QHash<QString, NodePreviews> previews;
    // The script's list of preview files, by the same keys, before they are read.
    Json preview_entries = Json::object();
};

// A run that makes previews: the folder the script writes them into, and their limits.
struct PreviewRequest {
    QString folder;
    PreviewLimits limits;
};

class BatchGraphExecutor {
public:
    // Without a path the batch lookup supplies one. Throws InterpreterNotFoundError when the
    // path does not exist.
    explicit BatchGraphExecutor(const QString& python_path = QString());

    QString python_exe;

    // Throws EngineError when a node has no usable source (nothing is started then).
    BatchOutcome execute_graph(const QList<RunNode*>& nodes,
                               int timeout_seconds = BATCH_TIMEOUT_SECONDS,
                               FailureRule rule = FailureRule::StopRun,
                               const PreviewLimits* previews = nullptr) const;

    // The pieces of a run, for the run driver, the exporter and tests. `token` is the run's
    // marker token (new_marker_token); the script frames its result and error blocks with it.
    static QList<RunNode*> run_order(const QList<RunNode*>& nodes);
    // With `previews`, the script also writes each result's previews into its folder and lists
    // them in its block.
    static QString build_script(const QList<RunNode*>& ordered, const QString& token,
                                FailureRule rule = FailureRule::StopRun,
                                const PreviewRequest* previews = nullptr);
    static BatchOutcome read_result_block(const QString& std_out, const QString& token);
    static QString read_error(const QString& std_out, const QString& std_err, const QString& token);

    // A node's run source: custom source, built-in run source, then the function's own source.
    // Throws EngineError when there is none.
    static QString node_source(const RunNode* node);
};

using BatchExecutorPtr = std::shared_ptr<const BatchGraphExecutor>;

// The shared instance, constructed on first use; a failed construction throws and is not
// remembered.
BatchExecutorPtr get_batch_executor();
void reset_batch_executor();

// Texts as they stand in generated scripts.
// A name inside a single-quoted literal (backslashes, quotes and control characters escaped).
QString python_single_quoted_body(const QString& text);
// A name inside a comment line: control characters and other non-printables escaped, so the
// comment cannot end early and turn the rest of the name into code.
QString python_comment_text(const QString& text);

} // namespace orvane
