#pragma once

#include <QString>
#include <functional>

// The Python interpreter hosted inside the editor. It is started once, on the GUI thread, before
// custom nodes are read; every operation of the bridge (python_source_tools.h,
// python_function.h) may then be used from any thread. The interpreter is isolated from the
// user's environment: PYTHONHOME, PYTHONPATH and the user's site folder are ignored, and the
// standard library is the one that belongs to the linked libpython.
namespace orvane::python {

// Receives one line (without its line break) that Python code printed to standard output.
using PrintCallback = std::function<void(const QString& line)>;

// Starts the interpreter. Only the first call does anything; later calls return whether that
// start succeeded. A failed start is reported through start_error(), never thrown, and leaves
// every operation answering with not_started_text().
bool start_interpreter();
bool is_started();
QString start_error();

// The interpreter's version text (empty when it is not running).
QString interpreter_version();

// Installs where printed text goes; without a callback it goes to standard output.
void set_print_callback(PrintCallback callback);

// The error text every operation gives while no interpreter runs.
QString not_started_text();

} // namespace orvane::python
