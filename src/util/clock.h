// The two clocks of recording: the monotonic clock that times a wrapped call, and the wall clock
// that stamps an interaction.
#pragma once

#include <cstdint>

namespace vt::util {

struct MonotonicReading {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;  // below one second
};

MonotonicReading monotonic_now();

// later - earlier in seconds, single precision; 0 when `later` reads before `earlier`.
float elapsed_seconds(MonotonicReading earlier, MonotonicReading later);

// Seconds since the UNIX epoch (negative before it), nanoseconds included.
double now_unix_seconds();

}  // namespace vt::util
