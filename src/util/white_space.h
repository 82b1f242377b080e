// Unicode White_Space: the characters that trimming removes wherever a text is "trimmed of white
// space" (media types, form-data pieces, XML character data).
#pragma once

#include <string_view>

namespace vt::util {

constexpr bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// `text` without leading and trailing White_Space characters. Ill-formed UTF-8 is never white
// space, so the result is always a slice of `text`.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vt::util
