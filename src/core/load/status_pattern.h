// Status keys of a "responses" object ("200", "2XX", "X04", "XXX") as status patterns.
#pragma once

#include <cstddef>
#include <string_view>

#include "core/load/build_outcome.h"
#include "core/response.h"

namespace vt::core {

// Exactly three bytes, each an upper-case "X" (unknown) or a digit; no range check, so "999" and
// "X04" are patterns. StatusKeyLength for any other length, StatusKeyChar with the first
// character (a Unicode scalar value) that is neither.
BuildOutcome<StatusPattern> parse_status_pattern(std::string_view key);

// 0 to 3: how many positions the pattern fixes.
std::size_t known_positions(const StatusPattern& pattern);

}  // namespace vt::core
