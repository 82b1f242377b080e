// UTF-8 checks and encoding shared by the JSON reader and writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vt::json {

// Length (1-4) of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is not
// one (a stray continuation byte, an overlong form, a surrogate, a value past U+10FFFF, or a
// sequence cut short). Empty input gives 0.
std::size_t utf8_sequence_length(std::string_view bytes);
// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);
// Appends the UTF-8 form of a code point (below 0x110000, not a surrogate).
void append_utf8(std::uint32_t code_point, std::string& out);

}  // namespace vt::json
