#pragma once

#include "core/nodes/node_function.h"
#include "python/python_function.h"

#include <QList>
#include <QString>

// Reading a node function from user-written Python source, and the one-time evaluation of such
// source when a node function is made from it. Both use the Python interpreter inside the
// editor; neither throws.
namespace orvane {

// What the source says, without running it.
struct NodeSourceReading {
    NodeFunctionPtr function;  // func_name, parameters, return, docstring and source; on success
    QString error;             // the failure's text (empty on success)
    bool syntax_error = false; // the source did not parse (syntax error, NUL, text that is not
                               // valid); error is the parser's text with its line
    int function_count = -1;   // top-level plain `def`s; -1 when the source did not parse
    QString return_type;       // the stored form of the return annotation (see below)
    QList<int> evaluated_defaults; // parameters whose default is not a literal: until the
                                   // definition is evaluated they hold the expression's text

    bool ok() const { return function != nullptr; }
};

// Parses the source with Python's parser and reads its one top-level function: parameters of
// every kind in written order (star parameters under their bare names), annotation texts (a
// string-literal annotation gives its content), literal defaults as values, the return
// annotation and the docstring trimmed as Python's inspect.cleandoc does. `source` is kept as
// given; the caller sets name, category and is_custom.
//
// return_type: "" without a return annotation, "None" for None, Python's text of the class for
// a bare name of a built-in class (int gives "<class 'int'>"), a string literal's content, and
// otherwise the annotation text.
NodeSourceReading read_node_function(const QString& source);

// Definition-time evaluation.
struct NodeDefinitionEvaluation {
    bool ok = false;
    bool not_callable = false; // the function's name is bound to something that cannot be called
    QString error;             // the failure's text (Python's message; the class name if empty)
    QString kind;              // the failure's exception class name
    QString trace;
    python::PythonFunction callable; // the evaluated function, for local calls
};

// Runs the whole source in a fresh namespace holding only Python's built-ins and looks the
// function's name up. On success the defaults listed in evaluated_defaults are replaced by the
// values the definition produced (tuples and sets as lists; a value with no JSON form as its
// repr() text). Nothing else of the program changes.
NodeDefinitionEvaluation evaluate_node_definition(NodeFunction& function,
                                                  const QList<int>& evaluated_defaults = {});

// Reading and evaluation together, as every place that makes a node function from user source
// needs them.
enum class NodeSourceFailure { None, Syntax, FunctionCount, Evaluation, NotCallable };

struct NodeFunctionBuild {
    NodeSourceFailure failure = NodeSourceFailure::None;
    QString error; // parser text, or the evaluation failure's text
    int function_count = -1;
    NodeFunctionPtr function; // set on success
    QString return_type;
    python::PythonFunction callable;

    bool ok() const { return failure == NodeSourceFailure::None; }
};

NodeFunctionBuild make_node_function(const QString& source);

} // namespace orvane
