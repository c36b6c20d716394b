#pragma once

#include <nlohmann/json.hpp>

// A JSON-compatible value as it crosses into Python: null, boolean, integer, float, string,
// list, or a map that keeps the order in which its keys were inserted.
namespace orvane {
using ParamValue = nlohmann::ordered_json;
}
