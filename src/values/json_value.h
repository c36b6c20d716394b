#pragma once

#include "values/ordered_hash_map.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The one JSON value type of the program: every file it reads or writes and every value that
// crosses into Python. Objects keep their keys in insertion order in a hashed map, so reading a
// wide object stays linear and growing it never copies the members already in it.
//
// Python integers have no size limit. Integers that fit 64 bits are plain JSON integers; larger
// ones are kept exactly as their decimal text in a binary value with BIG_INTEGER_SUBTYPE. Only
// the helpers below create or read that form, and the reader, the writers and the Python
// conversions in this program all honour it.
namespace orvane {

using Json = nlohmann::basic_json<OrderedHashMap>;

// Values nested deeper than this are refused wherever they enter the program (files, node
// results, editors, Python objects). Python itself cannot take much deeper values.
inline constexpr int MAX_VALUE_DEPTH = 500;

// The binary subtype that marks an integer beyond 64 bits ("bi").
inline constexpr std::uint64_t BIG_INTEGER_SUBTYPE = 0x6269;

// The integer written in `decimal` (an optional sign and digits): a plain integer when it fits
// 64 bits, the big-integer form otherwise. nullopt when the text is not such an integer.
std::optional<Json> integer_from_decimal(std::string_view decimal);

// Whether the value is an integer beyond 64 bits.
bool is_big_integer(const Json& value);

// Whether the value is an integer of any size (booleans are not).
bool is_any_integer(const Json& value);

// The decimal text of an integer of any size; nullopt for any other value.
std::optional<std::string> integer_decimal(const Json& value);

} // namespace orvane
