// Documented responses, their status patterns and the responses that came back undocumented.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/content.h"

namespace vt::core {

// Three positions (hundreds, tens, units); an absent digit is unknown ("X").
struct StatusPattern {
  std::array<std::optional<std::uint8_t>, 3> digits;
  friend bool operator==(const StatusPattern&, const StatusPattern&) = default;
};

// "200", "2XX", "XXX", "X04"; the empty text for a fixed hundreds digit outside 1-5 ("600", "0XX").
std::string status_pattern_text(const StatusPattern& pattern);

struct ResponseEntry {
  StatusPattern pattern;
  std::string description;
  std::uint32_t count = 0;
  double first_seen = 0.0;
  float total_elapsed = 0.0f;
  std::vector<ContentCoverage> bodies;

  // The default response record: all three digits unknown, empty description.
  static ResponseEntry default_record() { return ResponseEntry{}; }
};

struct UnexpectedResponse {
  std::uint16_t status = 0;
  double first_seen = 0.0;
  std::uint32_t count = 0;
  float total_elapsed = 0.0f;
};

}  // namespace vt::core
