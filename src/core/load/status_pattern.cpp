/*
 * Reads a three-byte "responses" key into digits for each position, leaving each "X" position
 * empty, and counts how many positions are fixed.
 */
#include "core/load/status_pattern.h"

#include <cstdint>

#include "util/utf8.h"

namespace vt::core {

BuildOutcome<StatusPattern> parse_status_pattern(std::string_view key) {
  if (key.size() != 3) {
    BuildError error;
    error.kind = BuildError::Kind::status_key_length;
    return error;
  }
  StatusPattern pattern;
  for (std::size_t i = 0; i < 3; ++i) {
    char c = key[i];
    if (c == 'X') continue;
    if (c >= '0' && c <= '9') {
      pattern.digits[i] = static_cast<std::uint8_t>(c - '0');
      continue;
    }
    BuildError error;
    error.kind = BuildError::Kind::status_key_char;
    // The length check counts bytes, so the offending character is decoded from its UTF-8 bytes to
    // be reported.
    error.character = util::read_utf8_sequence(key, i).code_point;
    return error;
  }
  return pattern;
}

std::size_t known_positions(const StatusPattern& pattern) {
  std::size_t count = 0;
  for (const auto& digit : pattern.digits) count += digit.has_value();
  return count;
}

}  // namespace vt::core
