/*
 * Turns the JSON description that python::describe_function_source gives for a source into a
 * NodeSourceReading, and make_node_function folds that reading into a build with a failure kind.
 */
#include "core/nodes/node_source_reader.h"

#include "python/python_source_tools.h"

namespace orvane {

namespace {

// A missing key or a non-string value gives an empty string.
QString text_of(const python::Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_string())
        return QString();
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

NodeSourceReading read_node_function(const QString& source) {
    NodeSourceReading reading;
    const python::Json description = python::describe_function_source(source);
    // A missing or non-integer count leaves function_count at -1.
    if (description.value("count", python::Json()).is_number_integer())
        reading.function_count = description["count"].get<int>();
    if (!description.value("ok", false)) {
        reading.syntax_error = description.value("syntax_error", false);
        reading.error = text_of(description, "error");
        // A fixed fallback message is used when the source did not parse and the description gave
        // no reason.
        if (reading.function_count < 0 && !reading.syntax_error && reading.error.isEmpty())
            reading.error = QStringLiteral("无法读取源代码");
        // A count of -1 means no parse, so the failure is a syntax one even when the description
        // did not say so; a parsed source with, say, 2 functions keeps syntax_error false and
        // later becomes FunctionCount.
        if (reading.function_count < 0)
            reading.syntax_error = true;
        return reading;
    }

    auto function = std::make_shared<NodeFunction>();
    function->source = source;
    function->func_name = text_of(description, "func_name");
    const python::Json& parameters = description["parameters"];
    for (const python::Json& entry : parameters) {
        // *args and **kwargs cannot be fed from one wire or one stored value each: they are
        // not ports, and every call leaves them to Python, empty.
        if (entry.value("variadic", false))
            continue;
        NodeParameter parameter;
        parameter.name = text_of(entry, "name");
        parameter.annotation = text_of(entry, "annotation");
        parameter.has_default = entry.value("has_default", false);
        if (parameter.has_default) {
            parameter.default_value = entry.value("default", ParamValue());
            // A non-literal default arrives as its source text in a string, so it is copied to
            // default_expression; a literal string default stays only in default_value.
            if (!entry.value("literal", false) && parameter.default_value.is_string())
                parameter.default_expression =
                    QString::fromStdString(parameter.default_value.get<std::string>());
        }
        function->parameters.append(parameter);
    }
    function->has_return = description.value("has_return", false);
    function->return_annotation = text_of(description, "return_annotation");
    function->docstring = text_of(description, "docstring");
    reading.return_type = text_of(description, "return_type");
    reading.function = std::move(function);
    return reading;
}

NodeFunctionBuild make_node_function(const QString& source) {
    NodeFunctionBuild build;
    NodeSourceReading reading = read_node_function(source);
    build.function_count = reading.function_count;
    build.return_type = reading.return_type;
    if (!reading.ok()) {
        // A reading fails only when it has no function, and the syntax flag picks the kind.
        build.failure =
            reading.syntax_error ? NodeSourceFailure::Syntax : NodeSourceFailure::FunctionCount;
        build.error = reading.error;
        return build;
    }
    build.function = std::move(reading.function);
    return build;
}

} // namespace orvane
