/*
 * Renders a status pattern as three characters, with each known digit in place and 'X' elsewhere.
 */
#include "core/openapi/response.h"

namespace vt::core {

std::string status_pattern_text(const StatusPattern& pattern) {
  std::string text(3, 'X');
  for (std::size_t i = 0; i < 3; ++i) {
    if (pattern.digits[i]) text[i] = static_cast<char>('0' + *pattern.digits[i]);
  }
  return text;
}

}  // namespace vt::core
