// The time between two readings of the monotonic clock, which times a wrapped call.
#include <gtest/gtest.h>

#include <ctime>

#include "util/clock.h"

namespace vt::util {
namespace {

TEST(ElapsedSeconds, BorrowsAcrossASecondAndIsNeverNegative) {
  struct Case {
    MonotonicReading earlier;
    MonotonicReading later;
    float seconds;
  };
  const Case cases[] = {
      {{5, 0}, {7, 0}, 2.0f},
      {{5, 250'000'000}, {5, 750'000'000}, 0.5f},
      {{1, 900'000'000}, {2, 100'000'000}, 0.2f},
      {{1, 999'999'999}, {3, 0}, 1.000000001f},
      {{4, 10}, {4, 10}, 0.0f},
      {{4, 10}, {4, 9}, 0.0f},  // read before: the clock cannot go back
      {{4, 100'000'000}, {3, 900'000'000}, 0.0f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(elapsed_seconds(c.earlier, c.later), c.seconds)
        << c.earlier.seconds << "." << c.earlier.nanoseconds << " -> " << c.later.seconds << "."
        << c.later.nanoseconds;
  }
}

TEST(Clocks, ReadTheSystemsClocks) {
  MonotonicReading first = monotonic_now();
  MonotonicReading second = monotonic_now();
  EXPECT_LT(first.nanoseconds, 1'000'000'000u);
  EXPECT_GE(elapsed_seconds(first, second), 0.0f);
  EXPECT_NEAR(now_unix_seconds(), static_cast<double>(std::time(nullptr)), 2.0);
}

}  // namespace
}  // namespace vt::util
