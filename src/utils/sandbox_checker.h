#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A static filter over the Python source of a custom node. It never runs the code: it parses it
// with Python's parser, counts the top-level function definitions and walks the syntax tree for
// imports of forbidden modules and calls of forbidden built-in functions.
//
// It is a guard against mistakes, not a security boundary: Python offers many ways to reach
// the same modules and functions that a static filter cannot see. A custom node or a plugin is
// code that runs on this computer when a graph runs.
namespace orvane {

// The verdict of a check. Tested as a truth value it is its is_safe.
struct SecurityCheckResult {
    bool is_safe = true;  // true exactly when errors is empty
    QStringList errors;   // findings that make the code unsafe, in the order found
    QStringList warnings; // findings that do not change the verdict, in the order found
    QStringList imports;  // imported modules and names in the order found, duplicates kept

    explicit operator bool() const { return is_safe; }
};

class SandboxChecker {
public:
    static const QSet<QString> FORBIDDEN_MODULES;
    static const QSet<QString> WARNING_MODULES;
    static const QSet<QString> FORBIDDEN_BUILTINS;
    static const QSet<QString> ALLOWED_MODULES;

    // Extra names only silence the warning about a module outside the allowed list; they never
    // lift a forbidden module.
    explicit SandboxChecker(const QStringList& allowed_extra_modules = {});

    // Never fails outward: every parse failure becomes an error of the result.
    SecurityCheckResult check_code(const QString& code);

private:
    // The node rules, applied in the order a depth-first visit meets the nodes.
    void visit_Import(const QStringList& names);
    void visit_ImportFrom(const QString& module, const QStringList& names);
    void visit_Call(const QString& name);
    void visit_Expr(const QString& called_name);
    void _check_module(const QString& module_name);

    QSet<QString> allowed_modules;
    QStringList errors;
    QStringList warnings;
    QStringList imports;
};

// The one verdict every entry point uses (code editor, AI builder, plugin import, start-up): a
// fresh checker without extra allowed modules, so a node accepted once is accepted everywhere.
SecurityCheckResult check_node_safety(const QString& source);

// The forbidden modules, sorted, joined by ", " (for texts that tell people what to avoid).
QString forbidden_module_list();

} // namespace orvane
