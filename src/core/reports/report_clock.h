// The generation time stamped on reports. Callers that need a fixed time (tests) pass a WallTime
// of their own instead of reading the clock.
#pragma once

#include <cstdint>
#include <string>

namespace vt::core::reports {

// A UTC instant: whole seconds since the UNIX epoch and the nanoseconds within that second.
struct WallTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below 1e9
};

// The real-time clock at nanosecond resolution.
WallTime wall_clock_now();

// "2026-03-01T08:05:09Z", with ".25" or ".000120001" before the "Z" when the nanoseconds are not
// 0 (nine digits, trailing zeros removed).
std::string format_generated_at(WallTime time);

}  // namespace vt::core::reports
