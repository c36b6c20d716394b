#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

// A static filter over the Python source of a custom node. It never runs the code: it parses it
// with Python's parser, counts the top-level function definitions and walks the syntax tree for
// imports of forbidden modules and calls of forbidden built-in functions.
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

} // namespace orvane
