/*
 * Runs a batch of element scripts through one Python coordinator process and turns its marked
 * standard-output lines into callbacks. run_elements_on_cluster builds the coordinator script with
 * a fresh token in both the line marker and the task key prefix, sizes one overall time-out from
 * the number of rounds, and runs the script through run_python_script with a line handler. Each
 * line that starts with the marker carries a JSON object whose "kind" selects connected, element,
 * fatal or stopped; every other line is kept for error text. Once the child ends, a stop comes
 * first, then a reported fatal message, then the child's start, time-out, crash and exit status.
 */
#include "core/engine/cluster_executor.h"

#include "core/engine/cluster_scripts.h"
#include "core/engine/engine_error.h"
#include "core/engine/python_json.h"
#include "core/engine/result_markers.h"

#include <QFileInfo>
#include <limits>

namespace orvane {

namespace {

// How long a scheduler without any worker is waited for before the run fails.
constexpr int WORKER_WAIT_SECONDS = 30;

// Returns the string at `key`, or an empty string when the key is missing or holds another JSON
// type.
QString text_of(const ParamValue& message, const char* key) {
    const auto found = message.find(key);
    return found != message.end() && found->is_string()
               ? QString::fromStdString(found->get<std::string>())
               : QString();
}

// Only a real boolean true gives true; a missing key, 1 or "true" all give false.
bool flag_of(const ParamValue& message, const char* key) {
    const auto found = message.find(key);
    return found != message.end() && found->is_boolean() && found->get<bool>();
}

// A missing key or a value that is not an integer, such as 2.5 or "3", gives `fallback`.
int number_of(const ParamValue& message, const char* key, int fallback) {
    const auto found = message.find(key);
    return found != message.end() && found->is_number_integer() ? found->get<int>() : fallback;
}

} // namespace

QString run_elements_on_cluster(const ClusterRun& run, const ClusterConnectedHandler& on_connected,
                                const ClusterElementHandler& on_element) {
    const QString token = new_marker_token();
    ClusterScriptInput input;
    input.address = run.address;
    input.element_scripts = run.scripts;
    input.in_flight = run.in_flight;
    input.element_timeout_seconds = run.element_timeout_seconds;
    input.connect_timeout_seconds = run.connect_timeout_seconds;
    input.worker_wait_seconds = WORKER_WAIT_SECONDS;
    // The same token goes into the marker and the key prefix, so both the lines and the cluster
    // task keys of this run carry it.
    input.marker = QStringLiteral("__CLUSTER_%1__").arg(token);
    input.key_prefix = QStringLiteral("orvane-element-%1-").arg(token);
    const QString script = build_cluster_coordinator_script(input);

    // Every round of elements may take the element time-out; one round more for the waits.
    const int in_flight = qMax(1, run.in_flight);
    // Ceiling division plus one round for the waits. For example, 10 scripts with in_flight 4 give
    // (10+3)/4+1 = 4 rounds; with 300 s per element and a 10 s connect time-out that is
    // 4*300+10+30 = 1240 s, which is 1,240,000 ms and stays under the int cap.
    const qint64 rounds = (run.scripts.size() + in_flight - 1) / in_flight + 1;
    const qint64 timeout_seconds =
        rounds * run.element_timeout_seconds + run.connect_timeout_seconds + WORKER_WAIT_SECONDS;
    const int timeout_ms =
        int(qMin<qint64>(timeout_seconds * 1000, std::numeric_limits<int>::max()));

    QString fatal;
    bool stopped_by_cluster = false;
    QStringList other_output;
    const ChildResult coordinator = run_python_script(
        run.python_exe, script, QStringLiteral("orvane_cluster"),
        QFileInfo(run.python_exe).absolutePath(), timeout_ms, run.stop, [&](const QString& line) {
            if (!line.startsWith(input.marker)) {
                other_output << line;
                return;
            }
            const std::optional<ParamValue> parsed =
                parse_python_json(line.mid(input.marker.size()));
            // A marked line that is not a JSON object is dropped without a callback.
            if (!parsed || !parsed->is_object())
                return;
            const ParamValue& message = *parsed;
            const QString kind = text_of(message, "kind");
            if (kind == QLatin1String("connected")) {
                ClusterConnection connection;
                connection.workers = number_of(message, "workers", 0);
                connection.python = text_of(message, "python");
                connection.distributed = text_of(message, "distributed");
                on_connected(connection);
            } else if (kind == QLatin1String("element")) {
                ChildResult element;
                element.started = true;
                element.exit_code = number_of(message, "exit_code", -1);
                element.std_out = text_of(message, "stdout");
                element.std_err = text_of(message, "stderr");
                element.timed_out = flag_of(message, "timed_out");
                element.stopped = flag_of(message, "stopped");
                // A message without an index is handed on as index -1.
                on_element(number_of(message, "index", -1), element);
            } else if (kind == QLatin1String("fatal")) {
                fatal = text_of(message, "error");
            } else if (kind == QLatin1String("stopped")) {
                stopped_by_cluster = true;
            }
        });
    // A stop, seen by the child runner or still set on the token, returns empty before any fatal
    // message or exit status is looked at.
    if (coordinator.stopped || stop_requested(run.stop))
        return QString();
    if (!fatal.isEmpty())
        throw EngineError(fatal);
    const QString where = QStringLiteral("Dask 调度器 %1：").arg(run.address);
    if (!coordinator.started)
        throw EngineError(where + QStringLiteral("无法启动节点解释器：") + coordinator.error);
    if (coordinator.timed_out)
        throw ExecutionTimeoutError(where +
                                    QStringLiteral("集群运行超时（%1秒）").arg(timeout_seconds));
    if (coordinator.crashed)
        throw EngineError(where + crash_report(coordinator));
    // A "stopped" message while the run's own stop is not set means the coordinator was signalled
    // from elsewhere; that counts as an abnormal end even with exit code 0.
    if (coordinator.exit_code != 0 || stopped_by_cluster) {
        // The error stream is preferred; the unmarked output lines are the fallback.
        QString output = coordinator.std_err.trimmed();
        if (output.isEmpty())
            output = other_output.join(QLatin1Char('\n')).trimmed();
        throw EngineError(
            where + QStringLiteral("协调进程异常结束（退出码 %1）").arg(coordinator.exit_code) +
            (output.isEmpty() ? QString() : QLatin1Char('\n') + output));
    }
    return coordinator.std_err.trimmed();
}

} // namespace orvane
