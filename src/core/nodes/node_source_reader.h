#pragma once

#include "core/nodes/node_function.h"

#include <QList>
#include <QString>

// Reading a node function from user-written Python source with Python's parser inside the
// editor. Nothing of the source is ever run here: top-level statements, imports, decorators,
// annotations and defaults run only when a graph runs, in the node interpreter. Never throws.
namespace orvane {

// What the source says, without running it.
struct NodeSourceReading {
    NodeFunctionPtr function;  // func_name, parameters, return, docstring and source; on success
    QString error;             // the failure's text (empty on success)
    bool syntax_error = false; // the source did not parse (syntax error, NUL, text that is not
                               // valid); error is the parser's text with its line
    int function_count = -1;   // top-level plain `def`s; -1 when the source did not parse
    QString return_type;       // the stored form of the return annotation (see below)

    bool ok() const { return function != nullptr; }
};

// Parses the source with Python's parser and reads its one top-level function: parameters of
// every kind in written order except *args and **kwargs (no port can feed them), annotation texts
// (a string-literal annotation gives its content), literal defaults as values (what
// ast.literal_eval gives, tuples as lists; any other default keeps its source text in
// default_expression and default_value), the return
// annotation and the docstring trimmed as Python's inspect.cleandoc does. `source` is kept as
// given; the caller sets name, category and is_custom.
//
// return_type: "" without a return annotation, "None" for None, Python's text of the class for
// a bare name of a built-in class (int gives "<class 'int'>"), a string literal's content, and
// otherwise the annotation text.
NodeSourceReading read_node_function(const QString& source);

// Reading for every place that makes a node function from user source.
enum class NodeSourceFailure { None, Syntax, FunctionCount };

struct NodeFunctionBuild {
    NodeSourceFailure failure = NodeSourceFailure::None;
    QString error; // the parser's text
    int function_count = -1;
    NodeFunctionPtr function; // set on success
    QString return_type;

    bool ok() const { return failure == NodeSourceFailure::None; }
};

NodeFunctionBuild make_node_function(const QString& source);

} // namespace orvane
