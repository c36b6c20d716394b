#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Looks up the modules custom nodes import in the interpreter their code runs in (the node
// interpreter), not in the Python inside the editor: a package installed into the node
// interpreter is usable though the editor's Python lacks it, and a module only the editor's
// Python has would fail the run. The lookup is importlib.util.find_spec in one short-lived
// child, which finds a module without importing it; nothing of the nodes' code runs.
namespace orvane {

struct NodeImports {
    QString name;        // the node's display name
    QStringList modules; // top-level module names its code imports
};

struct NodeImportReport {
    bool checked = false; // false: the child could not answer (error says why)
    QString interpreter;  // the node interpreter asked
    QString error;
    QList<NodeImports> missing; // per node, the modules the interpreter cannot find

    bool all_found() const { return checked && missing.isEmpty(); }
};

// The top-level names of the modules a node's source imports (read from its syntax tree).
QStringList node_imported_modules(const QString& source);

// Looks every module of every node up in one child of `python_exe` (empty: the node
// interpreter the runs use) that is killed after `timeout_ms`. Nodes without imports need no
// child.
NodeImportReport check_node_imports(const QList<NodeImports>& nodes,
                                    const QString& python_exe = QString(), int timeout_ms = 15000);

// The warning lines of a report: one per node with missing modules, naming them and the
// interpreter, or one saying the check could not be made. Empty when everything was found.
QStringList import_warning_lines(const NodeImportReport& report);

} // namespace orvane
