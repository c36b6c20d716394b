#pragma once

#include "core/nodes/param_value.h"

#include <functional>

// Where the value of a function node's input port comes from in a run: one walk over the wires
// at the port for every kind of run. The kinds differ only in their rules: which container's
// "迭代值" hands over the iteration value, which nodes have results to pass on, and whether an
// unusable first wire ends the search.
namespace orvane {

class RunNode;
class RunVertex;
struct RunPort;

struct Argument {
    enum class Kind {
        Stored,         // the node's own stored value for the port (`value`), or None
        Missing,        // None
        IterationValue, // the current iteration value
        Aggregate,      // the collected results of `container`
        Result,         // the result of `source`
        Literal,        // `value`: a constant node's stored "value"
    };
    Kind kind = Kind::Missing;
    ParamValue value;
    const RunNode* source = nullptr;
    RunVertex* container = nullptr;
};

struct ArgumentRules {
    // The container whose "迭代值" gives the iteration value; with `any_loop_iteration` the
    // "迭代值" of every loop does.
    const RunVertex* iteration_source = nullptr;
    bool any_loop_iteration = false;
    // Wires from a loop's "汇总结果" give its collected results.
    bool loop_aggregates = false;
    // Wires from a function node that has no result to pass give that node's stored "value"
    // when it is not null.
    bool constants_from_values = true;
    // Only the first wire at the port counts; when it gives nothing, the port gets None.
    bool first_wire_only = false;
    // The nodes whose results this run passes on.
    std::function<bool(const RunNode*)> has_result;
};

Argument resolve_argument(const RunNode& node, const RunPort& port, const ArgumentRules& rules);

// Whether the port's argument is left out of the call so that Python evaluates the
// parameter's default when the node runs: the default is an expression (not a literal, so the
// editor never computed it), no wire reaches the port and the node holds no value for it.
bool leaves_default_to_python(const RunNode& node, const RunPort& port);

} // namespace orvane
