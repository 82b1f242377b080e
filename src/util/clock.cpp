/*
 * Reads CLOCK_MONOTONIC and CLOCK_REALTIME through clock_gettime, and turns the span between two
 * monotonic readings into single-precision seconds.
 */
#include "util/clock.h"

#include <ctime>

namespace vt::util {

namespace {

MonotonicReading read_clock(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return MonotonicReading{static_cast<std::int64_t>(now.tv_sec), static_cast<std::uint32_t>(now.tv_nsec)};
}

}  // namespace

MonotonicReading monotonic_now() { return read_clock(CLOCK_MONOTONIC); }

float elapsed_seconds(MonotonicReading earlier, MonotonicReading later) {
  if (later.seconds < earlier.seconds ||
      (later.seconds == earlier.seconds && later.nanoseconds < earlier.nanoseconds)) {
    return 0.0f;
  }
  std::int64_t seconds = later.seconds - earlier.seconds;
  std::uint32_t nanoseconds = later.nanoseconds;
  // A second is borrowed when the nanoseconds would go negative. From {5 s, 900,000,000 ns} to {7
  // s, 100,000,000 ns} gives 1 s and 1,100,000,000 minus 900,000,000 ns, so 1.2 s.
  if (nanoseconds < earlier.nanoseconds) {
    --seconds;
    nanoseconds += 1'000'000'000u;
  }
  nanoseconds -= earlier.nanoseconds;
  // Single precision throughout, so the value is the one the float field would hold anyway.
  return static_cast<float>(nanoseconds) / 1e9f + static_cast<float>(seconds);
}

double now_unix_seconds() {
  MonotonicReading now = read_clock(CLOCK_REALTIME);
  return static_cast<double>(now.seconds) + static_cast<double>(now.nanoseconds) / 1e9;
}

}  // namespace vt::util
