// How many threads a load builds its schemas on: decided from the number of distinct builds,
// never more than the processors it may use.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <cstddef>

#include "core/load/schema_prebuild.h"

using vt::core::load_threads;
using vt::core::threads_for_builds;

namespace {

struct ThreadsCase {
  std::size_t builds;
  unsigned cores;
  unsigned expected;
};

class ThreadsForBuilds : public ::testing::TestWithParam<ThreadsCase> {};

TEST_P(ThreadsForBuilds, SharesOutOnlyWhatRepaysAThread) {
  const ThreadsCase& c = GetParam();
  EXPECT_EQ(threads_for_builds(c.builds, c.cores), c.expected)
      << c.builds << " builds on " << c.cores << " cores";
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreadsForBuilds,
                         ::testing::Values(
                             // A small document, and one of Kubernetes' or Stripe's size: its
                             // builds stay on the calling thread.
                             ThreadsCase{0, 8, 1}, ThreadsCase{5, 8, 1}, ThreadsCase{100, 8, 1},
                             ThreadsCase{242, 8, 1}, ThreadsCase{1022, 8, 1}, ThreadsCase{2047, 8, 1},
                             // A second thread once the builds repay it.
                             ThreadsCase{2048, 8, 2},
                             // Past two threads the wall time falls about as much as the processor
                             // time rises: never more than two, and never more than the cores,
                             // however much work.
                             ThreadsCase{3072, 8, 2}, ThreadsCase{5000, 8, 2}, ThreadsCase{5000, 2, 2},
                             ThreadsCase{5000, 1, 1}, ThreadsCase{5000, 0, 1}));

TEST(LoadThreads, NeverMoreThanTheProcessorsThisThreadMayUse) {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  EXPECT_GE(load_threads(), 1u);
  EXPECT_LE(load_threads(), std::min(8u, static_cast<unsigned>(CPU_COUNT(&allowed))));
  // Held to one processor, as a worker of a test run may be.
  int first = 0;
  while (!CPU_ISSET(first, &allowed)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  const unsigned held = load_threads();
  ASSERT_EQ(sched_setaffinity(0, sizeof(allowed), &allowed), 0);
  EXPECT_EQ(held, 1u);
}

}  // namespace
