#pragma once

#include "core/engine/result_markers.h"
#include "core/nodes/param_value.h"

#include <QString>
#include <optional>

// The one reader of the result blocks generated scripts print (plain, loop and element
// scripts): finds the block between its markers and decodes it as Python's json writes it.
namespace orvane {

struct ResultBlock {
    bool found = false;              // both markers were there
    std::optional<ParamValue> value; // the decoded block
    QString parse_error;             // why a found block could not be decoded

    // The failure of a block whose "success" is not true: its "error" text, else "未知错误".
    static QString failure_of(const ParamValue& block);
    // Whether the decoded block is an object whose "success" is true.
    bool succeeded() const;
};

ResultBlock read_result_block(const QString& output, const ResultMarkers& markers);

} // namespace orvane
