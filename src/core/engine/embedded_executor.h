#pragma once

#include "core/engine/stop_token.h"
#include "core/nodes/param_value.h"

#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

// The editor's handle on the embedded node interpreter: runs one node function in its own
// child process and wraps pip for the package manager and the plugin import. Immutable after
// construction, so worker threads may share it.
namespace orvane {

using PipOutcome = std::pair<bool, QString>;

class EmbeddedPythonExecutor {
public:
    // Without a path the embedded lookup supplies one. Throws InterpreterNotFoundError when no
    // interpreter is found or the given one does not exist.
    explicit EmbeddedPythonExecutor(const QString& python_path = QString());

    QString python_exe;

    // The folder pip installs packages into, as the interpreter itself reports it (sysconfig's
    // "purelib"), asked once and remembered; empty when the interpreter cannot tell. Asking
    // writes nothing anywhere: no run creates folders in the interpreter's installation.
    QString site_packages() const;

    // Runs one function with keyword arguments. Throws EngineError with the node's error text,
    // ExecutionTimeoutError after killing the child, or RunStopped when `stop` ended it. The
    // seconds the call itself took go to `seconds`.
    ParamValue execute_node(const QString& source, const Json& arguments,
                            const std::optional<QStringList>& modules = std::nullopt,
                            int timeout_seconds = 30, const StopToken* stop = nullptr,
                            double* seconds = nullptr) const;

    // The pip operations that may take long end their pip child when `stop` is asked for, and
    // then answer (false, "操作已取消").
    PipOutcome install_package(const QString& package, const StopToken* stop = nullptr) const;
    PipOutcome uninstall_package(const QString& package, const StopToken* stop = nullptr) const;
    Json list_installed_packages() const;
    bool check_package_installed(const QString& package) const;
    Json get_package_info(const QString& package) const; // null when unknown
    PipOutcome install_requirements(const QString& file_path,
                                    const StopToken* stop = nullptr) const;
    bool export_requirements(const QString& output_path) const;
    QString get_python_version() const;
    Json get_environment_info() const;

    // The single-node script and its readers, as the child sees and answers them.
    static QString build_node_script(const QString& source, const QString& func_name,
                                     const Json& arguments, const QStringList& modules);
    // The function defined at the left margin; throws EngineError when there is none or more.
    static QString single_function_name(const QString& source);
    // May print the node's output; the call's seconds, when the block gives them, go to `seconds`.
    static ParamValue read_node_result(const QString& std_out, double* seconds = nullptr);
    static QString read_node_error(const QString& joined_output);

private:
    QString _interpreter_dir() const;

    mutable QMutex _site_packages_lock;
    mutable std::optional<QString> _site_packages;
};

using EmbeddedExecutorPtr = std::shared_ptr<const EmbeddedPythonExecutor>;

// The shared instance, constructed on first use; a failed construction throws and is not
// remembered. Holders keep their instance alive across reset_executor.
EmbeddedExecutorPtr get_executor();
// Forgets the shared instance, so that the next get_executor looks for the interpreter again.
void reset_executor();

} // namespace orvane
