#pragma once

#include <QProcessEnvironment>
#include <QString>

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

// The places the lookups consult, gathered so that tests can supply their own.
struct InterpreterPlaces {
    QString exe_dir;
    QString env_value; // the value of TAVRIN_EMBEDDED (empty: unset)
    QString program_dir;
    bool packaged = false;
    QString fallback; // the fall-back interpreter (empty: none)

    static InterpreterPlaces current();
};

// "python_embedded/bin/python3" inside a folder.
QString embedded_interpreter_in(const QString& folder);

// The batch interpreter: TAVRIN_EMBEDDED, the program's folder, beside the executable in a
// packaged build, then python3 on the PATH. Never fails; the executor checks existence.
QString _find_python();
QString _find_python(const InterpreterPlaces& places);

// The embedded interpreter: beside the executable, TAVRIN_EMBEDDED, the program's folder.
// Throws InterpreterNotFoundError with the lookup message when none exists.
QString _find_embedded_python();
QString _find_embedded_python(const InterpreterPlaces& places);
QString embedded_lookup_message(const InterpreterPlaces& places);

// The editor's environment plus PYTHONIOENCODING=utf-8.
QProcessEnvironment child_environment();

} // namespace orvane
