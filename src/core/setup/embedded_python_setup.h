#pragma once

#include "core/engine/stop_token.h"
#include "values/json_value.h"

#include <QList>
#include <QString>

#include <functional>

// Creates, removes and describes the node interpreter's folder "python_embedded".
//
// Two ways to create it. On Windows the official embeddable package is downloaded and unpacked,
// site-packages support is switched on in its "._pth" file and pip is installed with the
// bootstrap script. Elsewhere the folder is a virtual environment of the system's Python 3,
// which brings pip with it. Both end by asking the new interpreter for its version and pip's.
// The object blocks for the whole installation: run it on a worker thread or the command line.
namespace orvane {

// Receives each step's message and its percentage (0 to 100).
using SetupProgress = std::function<void(const QString& message, int percent)>;

enum class SetupMethod {
    EmbeddablePackage,  // download and unpack the embeddable Windows package
    VirtualEnvironment, // `python3 -m venv` of the system's Python 3
};

// The method of the platform the program runs on.
SetupMethod platform_setup_method();

struct SetupVersion {
    QString key;  // what callers pass, "3.10"
    QString file; // the package's file name
    QString path; // its path on the download host
};
const QList<SetupVersion>& setup_versions();
inline const QString DEFAULT_SETUP_VERSION = QStringLiteral("3.10");

// Settings naming the download hosts (scheme and host, no path) and their defaults.
inline const QString PYTHON_DOWNLOAD_HOST_KEY = QStringLiteral("setup.python_download_host");
inline const QString PIP_BOOTSTRAP_HOST_KEY = QStringLiteral("setup.pip_bootstrap_host");
inline const QString DEFAULT_PYTHON_DOWNLOAD_HOST = QStringLiteral("https://www.python.org");
inline const QString DEFAULT_PIP_BOOTSTRAP_HOST = QStringLiteral("https://bootstrap.pypa.io");

// Overrides the default target folder (tests and scripted set-ups use it).
inline const QString SETUP_TARGET_ENV_VAR = QStringLiteral("ORVANE_SETUP_TARGET_DIR");
// The folder that receives "python_embedded" when none is given: $ORVANE_SETUP_TARGET_DIR,
// else the program's folder (the source tree in a development build).
QString default_setup_target_dir();

// Children the set-up starts: the pip bootstrap and the virtual environment may fetch and
// compile for a while; the checks answer at once.
inline constexpr int SETUP_INSTALL_TIMEOUT_MS = 10 * 60 * 1000;
inline constexpr int SETUP_CHECK_TIMEOUT_MS = 60 * 1000;

class EmbeddedPythonSetup {
public:
    struct Options {
        QString target_dir; // empty: default_setup_target_dir()
        QString version = DEFAULT_SETUP_VERSION;
        SetupProgress progress_callback; // empty: prints "[ 10%] message"
        SetupMethod method = platform_setup_method();
        QString python_download_host;    // empty: the setting (read on the GUI thread)
        QString pip_bootstrap_host;      // empty: the setting
        const StopToken* stop = nullptr; // ends downloads and children early when asked
    };

    EmbeddedPythonSetup();
    explicit EmbeddedPythonSetup(Options options);

    QString version;
    SetupProgress progress_callback;
    QString target_dir;
    QString embedded_dir;
    QString python_exe;
    SetupMethod method;
    QString python_download_host;
    QString pip_bootstrap_host;

    bool is_installed() const;
    QString get_python_path() const; // empty when not installed
    bool install();
    bool uninstall();
    Json get_info() const;

    // "['3.10', '3.11', '3.12']"
    static QString supported_versions_text();
    // The report after a downloaded block: "下载中... {MB}MB" from 10 to 40 percent. With no
    // announced size (`total` < 0) the bar stays at 10 while the megabytes still count.
    static QPair<QString, int> download_report(qint64 received, qint64 total);
    // "[ 10%] message", as the default progress callback prints it.
    static QString progress_line(const QString& message, int percent);

private:
    void _report(const QString& message, int percent) const;
    bool _install_steps();
    bool _download_and_extract();
    void _enable_site();
    bool _install_pip();
    bool _create_virtual_environment();
    bool _verify();

    const StopToken* _stop = nullptr;
};

} // namespace orvane
