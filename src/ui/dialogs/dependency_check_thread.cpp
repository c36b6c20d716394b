/*
 * Lists the installed packages of the node interpreter once, on its own thread, and reports for
 * each dependency name, in the order given, whether a matching distribution is installed. The
 * listing is skipped when there is no executor, no dependency or a pending interruption request,
 * and every name then reports not installed. The result reaches the receiving object only through
 * finished_signal, emitted once at the end of run.
 */
#include "ui/dialogs/dependency_check_thread.h"

#include "core/engine/engine_error.h"
#include "storage/plugin_dependencies.h"

#include <QSet>

namespace orvane {

DependencyCheckThread::DependencyCheckThread(const QStringList& dependencies,
                                             EmbeddedExecutorPtr executor, QObject* parent)
    : QThread(parent), _dependencies(dependencies), _executor(std::move(executor)) {}

void DependencyCheckThread::run() {
    EmbeddedExecutorPtr executor = _executor;
    if (!executor) {
        try {
            // A failing shared executor is not an error here: the check carries on without a
            // listing, so each dependency comes out not installed.
            executor = get_executor();
        } catch (const std::exception&) {
            executor = nullptr;
        }
    }
    // pip lists distributions under their own spelling; compare the forms pip compares.
    QSet<QString> installed;
    if (executor && !_dependencies.isEmpty() && !isInterruptionRequested()) {
        // Entries that are not objects, or whose "name" is missing or not a string, are skipped.
        for (const Json& entry : executor->list_installed_packages()) {
            const Json name = entry.is_object() ? entry.value("name", Json()) : Json();
            if (name.is_string())
                installed.insert(
                    canonical_distribution_name(QString::fromStdString(name.get<std::string>())));
        }
    }
    DependencyStatus status;
    // Each module is first mapped to its install name and then to the canonical form, so it
    // matches the listing's canonical names even when the module is spelled unlike its
    // distribution.
    for (const QString& module : _dependencies)
        status.append({module, installed.contains(
                                   canonical_distribution_name(normalize_package_name(module)))});
    Q_EMIT finished_signal(status);
}

} // namespace orvane
