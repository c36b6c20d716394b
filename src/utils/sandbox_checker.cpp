/*
 * Screens the Python source of a custom node without running it. check_code clears its three lists
 * and has python::safety_events turn the source into JSON holding an ok flag, a function count and
 * a list of events. Each event goes to a visit method, and those methods append findings to the
 * shared errors, warnings and imports lists. The result copies those lists, and its is_safe is
 * true exactly when no error was added. The extra allowed modules are fixed at construction, so
 * one checker can check many sources in turn.
 */
#include "utils/sandbox_checker.h"

#include "python/python_source_tools.h"

namespace orvane {

namespace {

// Builds a set of names from Latin-1 literals, so the module and built-in lists below can be
// written as plain C strings.
QSet<QString> name_set(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names)
        set.insert(QString::fromLatin1(name));
    return set;
}

// A non-string value yields an empty string, so a malformed event field becomes a name that no
// list contains.
QString text(const python::Json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A non-array yields an empty list; non-string items stay in place as empty strings.
QStringList texts(const python::Json& value) {
    QStringList list;
    if (value.is_array())
        for (const python::Json& item : value)
            list << text(item);
    return list;
}

} // namespace

// Matched only against the first dotted segment of a module, so "os.path" is caught as "os".
const QSet<QString> SandboxChecker::FORBIDDEN_MODULES = name_set(
    {"__builtin__", "builtins",   "cPickle", "ctypes",    "ftplib",       "http",
     "imp",         "importlib",  "marshal", "mmap",      "modulefinder", "multiprocessing",
     "os",          "pickle",     "runpy",   "shelve",    "site",         "smtplib",
     "socket",      "subprocess", "sys",     "telnetlib", "_thread",      "threading",
     "urllib"});

// Only adds a warning; such a module is still recorded among the imports.
const QSet<QString> SandboxChecker::WARNING_MODULES =
    name_set({"fabric", "httpx", "mysql", "paramiko", "psycopg2", "pyautogui", "pymongo",
              "requests", "urllib3"});

// Matched against the called name exactly as the event reports it.
const QSet<QString> SandboxChecker::FORBIDDEN_BUILTINS =
    name_set({"compile", "copyright", "credits", "eval", "exec", "exit", "help", "__import__",
              "input", "license", "open", "quit", "raw_input"});

// A module outside this set and outside the extras gets a warning, never an error.
const QSet<QString> SandboxChecker::ALLOWED_MODULES = name_set(
    {"abc",       "array",       "base64",   "binascii", "bisect",  "collections", "copy",
     "csv",       "dataclasses", "datetime", "decimal",  "difflib", "enum",        "fractions",
     "functools", "graphlib",    "hashlib",  "heapq",    "html",    "itertools",   "json",
     "math",      "numbers",     "operator", "pprint",   "random",  "re",          "statistics",
     "string",    "struct",      "time",     "typing",   "uuid",    "xml",         "zoneinfo"});

// The extras are added to a per-instance copy, so the static set stays the same for every checker.
SandboxChecker::SandboxChecker(const QStringList& allowed_extra_modules)
    : allowed_modules(ALLOWED_MODULES) {
    for (const QString& name : allowed_extra_modules)
        allowed_modules.insert(name);
}

SecurityCheckResult SandboxChecker::check_code(const QString& code) {
    // Cleared first so that a second call on the same checker does not carry over findings from
    // the first.
    errors.clear();
    warnings.clear();
    imports.clear();

    try {
        const python::Json walk = python::safety_events(code);
        // When parsing fails, the single error carries a prefix chosen by the syntax_error flag,
        // and neither the function count nor any events are checked.
        if (!walk.value("ok", false)) {
            const QString prefix = walk.value("syntax_error", false) ? QStringLiteral("语法错误: ")
                                                                     : QStringLiteral("解析错误: ");
            errors << prefix + text(walk.value("error", python::Json()));
        } else {
            // Exactly one function definition is required; a count of 2 gives an error that names
            // the 2.
            const int count = walk.value("count", 0);
            if (count > 1)
                errors << QStringLiteral("代码中包含 %1 个函数，只允许定义一个函数").arg(count);
            else if (count == 0)
                errors << QStringLiteral("代码中未找到函数定义");
            // Each event is an array whose first item names its kind. A missing list acts as
            // empty, and kinds not listed below are skipped.
            for (const python::Json& event : walk.value("events", python::Json::array())) {
                const QString kind = text(event[0]);
                if (kind == QLatin1String("import"))
                    visit_Import(texts(event[1]));
                else if (kind == QLatin1String("from") && event[1].is_string())
                    visit_ImportFrom(text(event[1]), texts(event[2]));
                else if (kind == QLatin1String("expr_call"))
                    visit_Expr(text(event[1]));
                else if (kind == QLatin1String("call"))
                    visit_Call(text(event[1]));
            }
        }
    } catch (const std::exception& failure) {
        // A throw from parsing or from JSON access becomes one more error, and findings added
        // before it are kept.
        errors << QStringLiteral("解析错误: ") + QString::fromUtf8(failure.what());
    }

    SecurityCheckResult result;
    result.is_safe = errors.isEmpty();
    result.errors = errors;
    result.warnings = warnings;
    result.imports = imports;
    return result;
}

// Each dotted name is reduced to its top segment, so "xml.etree" is checked as "xml".
void SandboxChecker::visit_Import(const QStringList& names) {
    for (const QString& name : names)
        _check_module(name.section(QLatin1Char('.'), 0, 0));
}

// For "from json import loads", imports gains "json" from _check_module and then "json.loads".
void SandboxChecker::visit_ImportFrom(const QString& module, const QStringList& names) {
    _check_module(module.section(QLatin1Char('.'), 0, 0));
    for (const QString& name : names)
        imports << module + QLatin1Char('.') + name;
}

// A forbidden module returns early: it adds no warnings and is not recorded as an import. A
// warning module that is not in the allowed set gets both warnings.
void SandboxChecker::_check_module(const QString& module_name) {
    if (FORBIDDEN_MODULES.contains(module_name)) {
        errors << QStringLiteral("禁止导入危险模块: ") + module_name;
        return;
    }
    if (WARNING_MODULES.contains(module_name))
        warnings << QStringLiteral("导入的模块 '%1' 可能包含危险操作，请谨慎使用").arg(module_name);
    if (!allowed_modules.contains(module_name))
        warnings << QStringLiteral("导入的模块 '%1' 未在允许列表中，可能需要管理员审核")
                        .arg(module_name);
    imports << module_name;
}

void SandboxChecker::visit_Call(const QString& name) {
    if (FORBIDDEN_BUILTINS.contains(name))
        errors << QStringLiteral("禁止调用危险函数: %1()").arg(name);
    if (name == QLatin1String("open"))
        warnings << QStringLiteral("代码中使用了 open() 函数，可能涉及文件系统操作");
}

void SandboxChecker::visit_Expr(const QString& called_name) {
    if (called_name == QLatin1String("eval") || called_name == QLatin1String("exec"))
        errors << QStringLiteral("禁止直接调用 %1()").arg(called_name);
}

// A fresh checker per call, so no extras and no earlier findings affect the verdict.
SecurityCheckResult check_node_safety(const QString& source) {
    SandboxChecker checker;
    return checker.check_code(source);
}

// QSet has no order, so the names are sorted to keep the text stable; "_" sorts before the
// lowercase letters, so the list starts "__builtin__, _thread, builtins".
QString forbidden_module_list() {
    QStringList names(SandboxChecker::FORBIDDEN_MODULES.begin(),
                      SandboxChecker::FORBIDDEN_MODULES.end());
    names.sort();
    return names.join(QStringLiteral(", "));
}

} // namespace orvane
