#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <optional>

// Where the node interpreter lives and the environment every child process gets.
//
// The interpreter inside "python_embedded" is "python.exe" on Windows and "bin/python3" elsewhere,
// where the folder is a Python virtual environment. "The program's folder" is the source tree's
// root in a development build and the executable's folder in a packaged one.
namespace orvane {

inline const QString EMBEDDED_DIR_NAME = QStringLiteral("python_embedded");
#ifdef Q_OS_WIN
inline const QString EMBEDDED_INTERPRETER = QStringLiteral("python.exe");
#else
inline const QString EMBEDDED_INTERPRETER = QStringLiteral("bin/python3");
#endif
inline const QString EMBEDDED_ENV_VAR = QStringLiteral("TAVRIN_EMBEDDED");

// The command line that prepares the embedded interpreter.
inline const QString SETUP_COMMAND = QStringLiteral("orvane setup install");

// The folder of the running executable (empty before the application object exists).
QString executable_dir();
// The program's folder: the source tree's root in a development build.
QString program_dir();

// The interpreter chosen in the settings ("embedded_python.path"), set by whoever reads the
// settings (the window at start and after the settings dialog, the command line at start).
// Empty: none chosen. Safe from any thread: runs look it up on their worker threads.
void set_configured_interpreter(const QString& path);
QString configured_interpreter();

// The places the lookups consult, gathered so that tests can supply their own. Every kind of
// run (plain, loop, multithread, debug, single node, package operations) looks in this one
// order: the configured interpreter, TAVRIN_EMBEDDED, python_embedded beside the executable
// (packaged builds), python_embedded in the program's folder; only runs then fall back to
// python3 on the PATH, since package operations must never change the system's interpreter.
struct InterpreterPlaces {
    QString configured; // the interpreter chosen in the settings (empty: none)
    QString exe_dir;
    QString env_value; // the value of TAVRIN_EMBEDDED (empty: unset)
    QString program_dir;
    bool packaged = false;
    QString fallback; // the fall-back interpreter (empty: none)

    // The real places, or those set with use_interpreter_places.
    static InterpreterPlaces current();
};

// Makes every lookup of this process consult `places` instead of the real ones; nullopt goes
// back to the real ones. Lets a test behave the same whether or not the checkout holds a
// prepared python_embedded.
void use_interpreter_places(const std::optional<InterpreterPlaces>& places);

// "python_embedded/bin/python3" inside a folder.
QString embedded_interpreter_in(const QString& folder);

// The places in their order, then python3 on the PATH. Never fails; for what only needs some
// Python 3 (the regular expression test, looking modules up), not for running nodes.
QString _find_python();
QString _find_python(const InterpreterPlaces& places);

// The node interpreter of every run and package operation: the places in their order, no
// fall-back.
// Throws InterpreterNotFoundError with the lookup message when none exists.
QString _find_embedded_python();
QString _find_embedded_python(const InterpreterPlaces& places);
QString embedded_lookup_message(const InterpreterPlaces& places);

// How long the check of a chosen interpreter may take before it is killed.
inline constexpr int INTERPRETER_CHECK_TIMEOUT_MS = 15000;

// Why `path` cannot serve as the node interpreter (missing, a folder, not executable, does not
// start, not Python 3), in words for the user; empty when it is a working Python 3.
QString interpreter_problem(const QString& path, int timeout_ms = INTERPRETER_CHECK_TIMEOUT_MS);

// The editor's environment plus PYTHONIOENCODING=utf-8.
QProcessEnvironment child_environment();

} // namespace orvane
