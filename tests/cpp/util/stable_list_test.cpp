// The list a compiled schema keeps its nodes and locations in: items stay where they were made
// while the list grows past its own room into blocks, are visited in the order made, and are
// destroyed once each.
#include "util/stable_list.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vt::util {
namespace {

// Counts the living items, and holds a text long enough to live on the heap (a leak or a double
// destruction shows under the sanitizers as well).
struct Counted {
  static inline int alive = 0;
  explicit Counted(std::size_t n) : number(n), text(40, static_cast<char>('a' + n % 26)) { ++alive; }
  ~Counted() { --alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  std::size_t number;
  std::string text;
};

class StableListGrowth : public testing::TestWithParam<std::size_t> {};

TEST_P(StableListGrowth, ItemsStayPutAndComeBackInOrder) {
  const std::size_t count = GetParam();
  {
    StableList<Counted, 4> list;
    std::vector<const Counted*> made;
    for (std::size_t i = 0; i < count; ++i) made.push_back(&list.emplace_back(i));
    ASSERT_EQ(list.size(), count);
    EXPECT_EQ(Counted::alive, static_cast<int>(count));
    std::size_t i = 0;
    for (const Counted& item : list) {
      ASSERT_LT(i, count);
      EXPECT_EQ(&item, made[i]) << i;  // never moved by the blocks added after it
      EXPECT_EQ(item.number, i);
      EXPECT_EQ(item.text, std::string(40, static_cast<char>('a' + i % 26)));
      EXPECT_EQ(&list[i], made[i]);
      ++i;
    }
    EXPECT_EQ(i, count);
  }
  EXPECT_EQ(Counted::alive, 0);
}

// Empty, inside the list's own room, exactly full, one past it, across several blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, StableListGrowth, testing::Values(0u, 3u, 4u, 5u, 12u, 13u, 100u));

}  // namespace
}  // namespace vt::util
