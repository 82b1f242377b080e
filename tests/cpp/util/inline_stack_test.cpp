#include "util/inline_stack.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace vt::util {
namespace {

// Items come back last in, first out, whether they sit inside the stack or past it, also when
// pushes and pops interleave across the boundary.
class InlineStackOrder : public ::testing::TestWithParam<std::size_t> {};

TEST_P(InlineStackOrder, LastInFirstOut) {
  const std::size_t count = GetParam();
  InlineStack<std::size_t, 4> stack;
  std::vector<std::size_t> model;
  for (std::size_t i = 0; i < count; ++i) {
    stack.push(i);
    model.push_back(i);
    // Every third push one item comes off again, so the boundary is crossed both ways.
    if (i % 3 == 2) {
      ASSERT_EQ(stack.pop(), model.back());
      model.pop_back();
    }
  }
  while (!model.empty()) {
    ASSERT_FALSE(stack.empty());
    ASSERT_EQ(stack.pop(), model.back());
    model.pop_back();
  }
  EXPECT_TRUE(stack.empty());
}

INSTANTIATE_TEST_SUITE_P(AroundTheInlineItems, InlineStackOrder,
                         ::testing::Values(0, 1, 4, 5, 6, 7, 12, 100));

}  // namespace
}  // namespace vt::util
