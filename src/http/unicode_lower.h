// The full Unicode lower-case mapping of single code points (no context rules such as the
// final sigma). ASCII is answered inline; the rest comes from a generated table
// (scripts/gen_unicode_lower.py) searched by binary search.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vt::http {

inline constexpr std::size_t kMaxLowerLength = 3;

struct LowerMapping {
  std::array<char32_t, kMaxLowerLength> chars{};
  std::uint8_t count = 1;
};

namespace detail {

// Code points first, first + stride, ... up to last map to themselves plus delta.
struct LowerRun {
  char32_t first;
  char32_t last;
  std::uint8_t stride;
  std::int32_t delta;
};

// A code point whose lower-case form has several code points (U+0130 -> "i\u0307").
struct LowerExpansion {
  char32_t code_point;
  std::uint8_t count;
  std::array<char32_t, kMaxLowerLength> chars;
};

extern const LowerRun kLowerRuns[];
extern const std::size_t kLowerRunCount;
extern const LowerExpansion kLowerExpansions[];
extern const std::size_t kLowerExpansionCount;

LowerMapping lowercase_mapping_slow(char32_t cp);

}  // namespace detail

inline LowerMapping lowercase_mapping(char32_t cp) {
  if (cp < 0x80) {
    LowerMapping ascii;
    ascii.chars[0] = cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
    return ascii;
  }
  return detail::lowercase_mapping_slow(cp);
}

}  // namespace vt::http
