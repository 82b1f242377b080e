// UTF-8 decoding shared by the URL parser and the header-name folding: every invalid
// sequence reads as U+FFFD, one replacement per maximal ill-formed subpart, the way the
// WHATWG Encoding Standard (and Python's "replace" handler) does it, so hostile bytes
// decode the same everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::url {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Decodes the code point at text[pos] and advances pos past it. pos must be < text.size().
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Appends the UTF-8 encoding of cp (a Unicode scalar value) to out.
void append_utf8(std::string& out, char32_t cp);

// True when text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// text with each ill-formed sequence replaced by U+FFFD; a byte-order mark is kept.
std::string utf8_replace_invalid(std::string_view text);

}  // namespace vt::url
