// UTF-8 reading and writing for every layer. Decoding is strict (no overlong forms, no encoded
// surrogates, nothing past U+10FFFF); where ill-formed input is read on rather than refused, each
// maximal ill-formed subpart counts as one U+FFFD, the way the WHATWG Encoding Standard and
// Python's "replace" handler do it, so hostile bytes decode the same everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vt::util {

inline constexpr char32_t kReplacementChar = 0xFFFD;

constexpr bool is_high_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
// The code point that a UTF-16 surrogate pair (two escaped code units) stands for.
constexpr char32_t combine_surrogates(char32_t high, char32_t low) {
  return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

// The sequence that starts at text[pos] (pos < text.size()).
struct Utf8Sequence {
  char32_t code_point;  // kReplacementChar when not valid
  // Bytes of the sequence; when not valid, of its maximal ill-formed subpart (at least 1).
  std::size_t length;
  bool valid;
  // Not valid only because the text ends inside a sequence that was well formed so far.
  bool truncated;
};
Utf8Sequence read_utf8_sequence(std::string_view text, std::size_t pos);

// Length (1-4) of the well-formed sequence at the start of `bytes`, or 0 when there is none
// (also for empty input).
std::size_t utf8_sequence_length(std::string_view bytes);

// Decodes the code point at text[pos] (pos < text.size()) and advances pos past it; ill-formed
// input reads as U+FFFD.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// The code points of text; false (with `out` holding those before the fault) when it is not
// well-formed UTF-8.
bool decode_utf8(std::string_view text, std::vector<char32_t>& out);

// True when the whole text is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Appends the UTF-8 form of a Unicode scalar value (below 0x110000, not a surrogate).
void append_utf8(std::string& out, char32_t code_point);

// text with each ill-formed subpart replaced by U+FFFD; a byte-order mark is kept.
std::string utf8_replace_invalid(std::string_view text);

}  // namespace vt::util
