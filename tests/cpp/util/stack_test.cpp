// The room left on a thread's stack, as the walks over outside input see it.
#include <gtest/gtest.h>

#include <cstddef>

#include "test_support.h"
#include "util/stack.h"

namespace vt::util {
namespace {

// Each level keeps a buffer on the stack that the compiler cannot drop.
[[gnu::noinline]] std::size_t left_after(int levels) {
  volatile char buffer[1024];
  buffer[0] = static_cast<char>(levels);
  std::size_t left = levels == 0 ? stack_left() : left_after(levels - 1);
  return left + static_cast<std::size_t>(buffer[0] - buffer[0]);
}

TEST(StackLeft, IsWithinTheThreadsStackAndShrinksWithDepth) {
  constexpr std::size_t kStack = 256 * 1024;
  std::size_t shallow = 0;
  std::size_t deep = 0;
  test_support::run_on_small_stack(kStack, [&] {
    shallow = stack_left();
    deep = left_after(64);
  });
  EXPECT_LE(shallow, kStack);
  EXPECT_GT(shallow, kStack - 32 * 1024);
  EXPECT_LT(deep, shallow - 64 * 1024);
}

TEST(StackLeft, TheMainThreadHasRoom) {
  EXPECT_GT(stack_left(), kStackReserve);
  EXPECT_FALSE(stack_nearly_exhausted());
}

}  // namespace
}  // namespace vt::util
