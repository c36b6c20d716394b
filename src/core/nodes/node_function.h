#pragma once

#include "core/nodes/param_value.h"

#include <QList>
#include <QString>
#include <memory>

namespace orvane {

// One parameter of a node function, in signature order.
struct NodeParameter {
    QString name;
    bool has_default = false;
    ParamValue default_value; // meaningful only when has_default
    QString annotation;       // empty: no annotation
    // A default that is not a literal (a call, a name, an arithmetic expression): its source
    // text. Reading a node never runs its code, so such a default has no value in the editor;
    // the argument is left out of the call and Python evaluates it when the node runs.
    // default_value then holds the same text for display.
    QString default_expression;

    bool default_is_expression() const { return has_default && !default_expression.isEmpty(); }
};

// One catalogue entry: a Python function described by its source. It carries no callable code
// and is shared by the catalogue and every canvas node made from it.
struct NodeFunction {
    QString name;     // display name, the identity of the node type
    QString category; // the category it was last registered in
    QString func_name;
    QString source;
    QList<NodeParameter> parameters;
    bool has_return = false;
    QString return_annotation;
    QString docstring;
    bool is_custom = false;

    const NodeParameter* parameter(const QString& parameter_name) const {
        for (const NodeParameter& p : parameters)
            if (p.name == parameter_name)
                return &p;
        return nullptr;
    }
};

using NodeFunctionPtr = std::shared_ptr<NodeFunction>;

// The values a new node of this function starts with: each literal default, in parameter order.
// A default that is an expression has no value until the node runs; the run leaves the argument
// to Python.
inline ParamValue default_param_values(const NodeFunction& function) {
    ParamValue values = ParamValue::object();
    for (const NodeParameter& parameter : function.parameters)
        if (parameter.has_default && !parameter.default_is_expression())
            values[parameter.name.toStdString()] = parameter.default_value;
    return values;
}

} // namespace orvane
