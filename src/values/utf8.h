#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The two UTF-8 steps the readers and writers of values share.
namespace orvane {

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t code_point);

// The length of the well-formed UTF-8 sequence starting at `at` (1 to 4), or 0 when the bytes
// there do not form one (stray continuation bytes, overlong forms, surrogates, beyond U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

} // namespace orvane
