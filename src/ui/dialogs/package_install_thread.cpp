/*
 * Runs on the worker thread. Each module is checked with dependency_name_error and then handed to
 * the executor's install_package along with the shared stop token. One progress line goes out per
 * step, and a single finished_signal reports the installed and failed lists. Every branch of the
 * loop puts the module into exactly one of the two lists, so their sizes always add up to the
 * total.
 */
#include "ui/dialogs/package_install_thread.h"

#include "core/engine/engine_error.h"
#include "storage/plugin_dependencies.h"

namespace orvane {

PackageInstallThread::PackageInstallThread(const QStringList& modules, EmbeddedExecutorPtr executor,
                                           QObject* parent)
    : QThread(parent), _modules(modules), _executor(std::move(executor)) {}

void PackageInstallThread::run() {
    // An empty list reports success before the executor is checked, so a missing executor only
    // fails a run that has work to do.
    if (_modules.isEmpty()) {
        Q_EMIT finished_signal(true, QStringLiteral("没有需要安装的包"), {}, {});
        return;
    }
    if (!_executor) {
        Q_EMIT finished_signal(false, QStringLiteral("未提供执行器实例"), {}, _modules);
        return;
    }
    const int total = static_cast<int>(_modules.size());
    Q_EMIT progress_signal(QStringLiteral("准备安装 %1 个依赖包...").arg(total));
    QStringList installed;
    QStringList failed;
    for (const QString& module : _modules) {
        // After a stop is requested, the loop keeps going only to add each remaining module to
        // `failed`, so the final report still covers every module.
        if (_stop.stop_requested()) {
            failed << module;
            continue;
        }
        const QString pip_name = normalize_package_name(module);
        const QString shown = escaped_name(module);
        // The name comes from a plugin file: it goes to pip's command line only when it cannot
        // be read as an option, a path, a URL or an archive, and names none of pip's own tools.
        const QString refusal = dependency_name_error(pip_name);
        if (!refusal.isEmpty()) {
            Q_EMIT progress_signal(QStringLiteral("✗ %1 已拒绝安装: '%2' %3")
                                       .arg(shown, escaped_name(pip_name), refusal));
            failed << module;
            continue;
        }
        Q_EMIT progress_signal(QStringLiteral("正在安装 %1 (%2)...").arg(shown, pip_name));
        try {
            const auto [ok, output] = _executor->install_package(pip_name, &_stop);
            if (ok) {
                installed << module;
                Q_EMIT progress_signal(QStringLiteral("✓ %1 安装成功").arg(shown));
            } else {
                failed << module;
                Q_EMIT progress_signal(QStringLiteral("✗ %1 安装失败: %2").arg(shown, output));
            }
        } catch (const std::exception& e) {
            // An exception is logged and counted against this module only; it is not rethrown, so
            // the remaining modules are still tried.
            failed << module;
            Q_EMIT progress_signal(
                QStringLiteral("✗ %1 安装异常: %2").arg(shown, failure_text(e)));
        }
    }
    Q_EMIT finished_signal(failed.isEmpty(), install_summary(installed, failed, total), installed,
                           failed);
}

// Example: modules a, b and c with 'a' failing gives a summary of 2 of 3 installed and 1 failed,
// followed by 'a' escaped and quoted. Names in the failure list are joined with ", ".
QString PackageInstallThread::install_summary(const QStringList& installed,
                                              const QStringList& failed, int total) {
    if (failed.isEmpty())
        return QStringLiteral("完成！成功安装 %1/%2 个包").arg(installed.size()).arg(total);
    QStringList names;
    for (const QString& module : failed)
        names << QLatin1Char('\'') + escaped_name(module) + QLatin1Char('\'');
    return QStringLiteral("安装未完成！成功安装 %1/%2 个包，%3 个失败: %4")
        .arg(installed.size())
        .arg(total)
        .arg(failed.size())
        .arg(names.join(QStringLiteral(", ")));
}

} // namespace orvane
