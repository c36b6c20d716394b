/*
 * Starts the embedded interpreter at most once per process and holds the state the rest of the
 * bridge reads. Under a mutex, start_interpreter configures an isolated interpreter whose home is
 * found near the linked libpython. It then runs the helper module in a fresh module object and
 * installs that module's ConsoleWriter as sys.stdout. Printed lines then come back through
 * emit_line, to the registered callback or the process's stdout. After starting, the interpreter
 * lock is released, so every later operation acquires it for itself.
 */
#include "python/python_runtime.h"

#include "python/python_internal.h"

#include <pybind11/eval.h>

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace orvane::python {

namespace {

using namespace internal;

std::mutex start_mutex;
// Set on the first call whatever the outcome, so a failed start is never retried and every later
// call returns the first result.
bool start_attempted = false;
// Atomic because is_started reads it without start_mutex; it is stored only after the starting
// thread has given up the interpreter lock.
std::atomic<bool> started = false;
QString start_failure;
PyObject* helper_namespace = nullptr; // owned for the life of the process

std::mutex callback_mutex;
PrintCallback print_callback;

// Called from ConsoleWriter with the interpreter lock held. The callback is copied under
// callback_mutex and called without it, so set_print_callback may replace it meanwhile. With no
// callback, the line goes to stdout with its newline restored and is flushed.
void emit_line(py::handle line) {
    const QString text = to_qstring(line);
    PrintCallback callback;
    {
        std::lock_guard lock(callback_mutex);
        callback = print_callback;
    }
    if (callback) {
        // Printing never re-enters Python, so the lock is not needed while the text is handed on.
        py::gil_scoped_release unlocked;
        callback(text);
        return;
    }
    const QByteArray bytes = text.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

// The folder whose lib/pythonX.Y holds the standard library that belongs to the linked
// libpython: found upwards from the library's own location, /usr when that fails.
QString python_home() {
    // For Python 3.12 the landmark is lib/python3.12/os.py. Six folders are tried, from the
    // library's own folder upwards: for /opt/py/lib/libpython3.12.so, /opt/py/lib fails and
    // /opt/py is returned if /opt/py/lib/python3.12/os.py exists.
    const QString landmark =
        QStringLiteral("lib/python%1.%2/os.py").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION);
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&Py_InitializeFromConfig), &info) != 0 &&
        info.dli_fname != nullptr) {
        QDir dir = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absoluteDir();
        for (int level = 0; level < 6; ++level) {
            if (QFileInfo::exists(dir.filePath(landmark)))
                return dir.absolutePath();
            if (!dir.cdUp())
                break;
        }
    }
    return QStringLiteral("/usr");
}

// Returns false when Python cannot store the string; the status detail is dropped, and initialize
// reports one general message instead.
bool set_config_string(PyConfig& config, wchar_t** field, const QString& value) {
    const std::wstring wide = value.toStdWString();
    return !PyStatus_Exception(PyConfig_SetString(&config, field, wide.c_str()));
}

QString status_text(const PyStatus& status, const char* fallback) {
    QString text = QString::fromUtf8(status.err_msg != nullptr ? status.err_msg : fallback);
    if (status.func != nullptr)
        text = QString::fromUtf8(status.func) + QStringLiteral(": ") + text;
    return text;
}

bool initialize(QString& error) {
    PyConfig config;
    // The isolated config ignores environment variables; signal handlers, the user site and argv
    // parsing are also turned off.
    PyConfig_InitIsolatedConfig(&config);
    config.install_signal_handlers = 0;
    config.user_site_directory = 0;
    config.parse_argv = 0;
    config.pathconfig_warnings = 0;
    const QString home = python_home();
    const QString executable = QDir(home).filePath(
        QStringLiteral("bin/python%1.%2").arg(PY_MAJOR_VERSION).arg(PY_MINOR_VERSION));
    bool prepared = set_config_string(config, &config.home, home) &&
                    set_config_string(config, &config.program_name, executable);
    // The executable is set only when that file exists, while home and program_name are always
    // set.
    if (prepared && QFileInfo::exists(executable))
        prepared = set_config_string(config, &config.executable, executable);
    if (!prepared) {
        PyConfig_Clear(&config);
        error = QStringLiteral("无法配置内嵌 Python 解释器");
        return false;
    }
    const PyStatus status = Py_InitializeFromConfig(&config);
    PyConfig_Clear(&config);
    if (PyStatus_Exception(status)) {
        error = status_text(status, "Python initialisation failed");
        return false;
    }

    try {
        py::module_ types = py::module_::import("types");
        // The helper runs in the dict of a new module named _orvane_bridge, not in __main__, so
        // its names stay apart from anything else the interpreter runs.
        py::object module = types.attr("ModuleType")("_orvane_bridge");
        py::dict globals = module.attr("__dict__");
        py::exec(HELPER_MODULE_SOURCE, globals);
        py::object writer = globals["ConsoleWriter"](py::cpp_function(&emit_line));
        py::module_::import("sys").attr("stdout") = writer;
        // Released so the namespace outlives the local dict; it is never decremented.
        helper_namespace = globals.release().ptr();
    } catch (const std::exception& failure) {
        // The interpreter stays initialized but started stays false, and start_interpreter still
        // gives up the lock afterwards.
        error = QString::fromUtf8(failure.what());
        PyErr_Clear();
        return false;
    }
    return true;
}

} // namespace

namespace internal {

py::handle helper() {
    return py::handle(helper_namespace);
}

} // namespace internal

bool start_interpreter() {
    std::lock_guard lock(start_mutex);
    if (start_attempted)
        return started;
    start_attempted = true;
    // An interpreter that is already running is refused, because initialize would not run and the
    // helper module would be missing.
    if (Py_IsInitialized()) {
        start_failure = QStringLiteral("Python 解释器已由其他部分启动");
        return false;
    }
    QString error;
    const bool ok = initialize(error);
    if (!ok)
        start_failure = error;
    // Every operation takes the interpreter lock for itself, from whichever thread it runs on.
    if (Py_IsInitialized() && PyGILState_Check())
        PyEval_SaveThread();
    started = ok;
    return ok;
}

bool is_started() {
    return started;
}

QString start_error() {
    std::lock_guard lock(start_mutex);
    return start_failure;
}

QString interpreter_version() {
    if (!is_started())
        return QString();
    // Py_GetVersion begins with the version number followed by a space, so the first section is a
    // text such as "3.12.1".
    return QString::fromUtf8(Py_GetVersion()).section(QLatin1Char(' '), 0, 0);
}

void set_print_callback(PrintCallback callback) {
    std::lock_guard lock(callback_mutex);
    print_callback = std::move(callback);
}

QString not_started_text() {
    const QString reason = start_error();
    QString text = QStringLiteral("内嵌 Python 解释器未启动");
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    return text;
}

} // namespace orvane::python
