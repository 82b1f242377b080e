#include "core/load/status_pattern.h"

#include <cstdint>

namespace vt::core {

namespace {

// The scalar value of the UTF-8 sequence at `text[i]`; U+FFFD when the bytes are ill-formed.
std::uint32_t scalar_at(std::string_view text, std::size_t i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t lead = byte(i);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  std::uint32_t value = 0;
  std::uint32_t minimum = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0xFFFD;
  }
  if (i + length > text.size()) return 0xFFFD;
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0xFFFD;
    value = value << 6 | (byte(i + k) & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  return value;
}

}  // namespace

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
    error.character = scalar_at(key, i);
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
