#pragma once

#include "values/json_value.h"

// A JSON-compatible value as it crosses into Python: null, boolean, integer of any size, float,
// string, list, or a map that keeps the order in which its keys were inserted.
namespace orvane {
using ParamValue = Json;
}
