// The table a thread keeps from one use to the next: emptied, it knows none of the keys of its
// earlier fillings (even where their slots still hold them), finds every key of its current one
// across growth, and lets its room go past the bound given.
#include "util/flat_table.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace vt::util {
namespace {

struct Fillings {
  std::size_t first;   // entries of the first filling
  std::size_t then;    // entries of each later one
  std::size_t kept;    // the room kept on emptying
  std::size_t rounds;  // fillings after the first
};

class FlatTableRefill : public testing::TestWithParam<Fillings> {};

// Each filling takes keys that overlap the previous one's by half, so stale slots holding a key
// of this filling, or lying in its probe runs, are met; its values differ from every earlier one.
TEST_P(FlatTableRefill, EachFillingSeesOnlyItsOwnEntries) {
  const Fillings f = GetParam();
  FlatTable<std::uint64_t, std::uint64_t, NumberHash> table;
  std::uint64_t start = 0;
  for (std::size_t round = 0; round <= f.rounds; ++round) {
    const std::size_t count = round == 0 ? f.first : f.then;
    std::unordered_map<std::uint64_t, std::uint64_t> expected;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint64_t key = start + i;
      const std::uint64_t value = round * 1'000'000 + i;
      auto [mapped, fresh] = table.try_emplace(key, value);
      ASSERT_TRUE(fresh) << "round " << round << " key " << key;
      ASSERT_EQ(*mapped, value);
      expected.emplace(key, value);
      // A second insertion finds the first, whatever it brings.
      auto [again, fresh_again] = table.try_emplace(key, value + 1);
      ASSERT_FALSE(fresh_again);
      ASSERT_EQ(*again, value);
    }
    ASSERT_EQ(table.size(), count);
    ASSERT_EQ(table.empty(), count == 0);
    // Every key this filling or the last one used (and some never used) is looked up.
    const std::uint64_t low = start >= count ? start - count : 0;
    for (std::uint64_t key = low; key < start + 2 * count + 8; ++key) {
      const std::uint64_t* found = table.find(key);
      auto it = expected.find(key);
      if (it == expected.end()) {
        EXPECT_EQ(found, nullptr) << "round " << round << " key " << key;
      } else {
        ASSERT_NE(found, nullptr) << "round " << round << " key " << key;
        EXPECT_EQ(*found, it->second);
      }
    }
    table.clear(f.kept);
    ASSERT_TRUE(table.empty());
    ASSERT_EQ(table.find(start), nullptr);
    start += count / 2 + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fillings, FlatTableRefill,
    testing::Values(Fillings{3, 3, 1024, 50},     // small fillings in the first room
                    Fillings{600, 5, 4096, 20},   // a large filling, then small ones in its room
                    Fillings{5, 600, 4096, 6},    // growing over the slots earlier fillings left
                    Fillings{600, 40, 64, 10},    // room past the bound let go, then grown again
                    Fillings{0, 0, 1024, 3},      // nothing put in
                    Fillings{200, 0, 1024, 3}));  // emptied after a filling of nothing

}  // namespace
}  // namespace vt::util
