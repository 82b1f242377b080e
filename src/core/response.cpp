#include "core/response.h"

namespace vt::core {

std::string status_pattern_text(const StatusPattern& pattern) {
  // Status classes run from 1 to 5: a pattern fixing any other hundreds digit has no text.
  const auto& hundreds = pattern.digits[0];
  if (hundreds && (*hundreds < 1 || *hundreds > 5)) return {};
  std::string text(3, 'X');  // fits the small-string buffer: no allocation
  for (std::size_t i = 0; i < 3; ++i) {
    if (pattern.digits[i]) text[i] = static_cast<char>('0' + *pattern.digits[i]);
  }
  return text;
}

}  // namespace vt::core
