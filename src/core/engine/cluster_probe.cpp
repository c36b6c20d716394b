/*
 * Tests a Dask scheduler connection by running a short probe script in the given interpreter and
 * reading back one marked JSON answer line. probe_dask_scheduler fills a ClusterProbe from that
 * answer; when no usable answer arrives, it explains the failure from the child's result instead.
 * summary turns either outcome into text for the user.
 */
#include "core/engine/cluster_probe.h"

#include "core/engine/child_process.h"
#include "core/engine/cluster_scripts.h"
#include "core/engine/python_json.h"
#include "core/engine/result_markers.h"

#include <QFileInfo>

namespace orvane {

QString ClusterProbe::summary() const {
    // A failed probe shows only its error; the worker count and versions are ignored.
    if (!ok)
        return QStringLiteral("连接失败：") + error;
    QString text = QStringLiteral("已连接：%1 个工作进程，Python %2，distributed %3")
                       .arg(workers)
                       .arg(python, distributed);
    // A connected probe can still warn: the mismatch text is appended under the counts.
    if (!mismatch.isEmpty())
        text += QStringLiteral("\n版本不一致，运行会失败：") + mismatch;
    return text;
}

ClusterProbe probe_dask_scheduler(const QString& python_exe, const QString& address,
                                  int timeout_ms) {
    ClusterProbe probe;
    if (address.trimmed().isEmpty()) {
        probe.error = QStringLiteral("未填写 Dask 调度器地址");
        return probe;
    }
    const QString marker = QStringLiteral("__CLUSTER_PROBE_%1__").arg(new_marker_token());
    std::optional<ParamValue> answer;
    // No stop token is passed, so the probe ends only by finishing or by `timeout_ms`.
    const ChildResult child = run_python_script(
        python_exe,
        build_cluster_probe_script(address.trimmed(), CLUSTER_PROBE_CONNECT_SECONDS, marker),
        QStringLiteral("orvane_cluster_probe"), QFileInfo(python_exe).absolutePath(), timeout_ms,
        nullptr, [&](const QString& line) {
            // If several marked lines arrive, the last one wins.
            if (line.startsWith(marker))
                answer = parse_python_json(line.mid(marker.size()));
        });
    // Without a usable answer the cause is chosen in order: not started, timed out, otherwise
    // whatever the interpreter wrote to its error stream.
    if (!answer || !answer->is_object()) {
        if (!child.started)
            probe.error = QStringLiteral("无法启动节点解释器 %1：%2").arg(python_exe, child.error);
        else if (child.timed_out)
            probe.error = QStringLiteral("连接 Dask 调度器 %1 超时（%2秒）")
                              .arg(address)
                              .arg(timeout_ms / 1000);
        else
            probe.error = QStringLiteral("节点解释器没有给出结果：") + child.std_err.trimmed();
        return probe;
    }
    const ParamValue& value = *answer;
    auto text = [&value](const char* key) {
        const auto found = value.find(key);
        return found != value.end() && found->is_string()
                   ? QString::fromStdString(found->get<std::string>())
                   : QString();
    };
    const auto ok = value.find("ok");
    // ok is true only for a real boolean true in the answer.
    probe.ok = ok != value.end() && ok->is_boolean() && ok->get<bool>();
    const auto workers = value.find("workers");
    probe.workers =
        workers != value.end() && workers->is_number_integer() ? workers->get<int>() : 0;
    probe.python = text("python");
    probe.distributed = text("distributed");
    probe.mismatch = text("mismatch");
    probe.error = text("error");
    return probe;
}

} // namespace orvane
