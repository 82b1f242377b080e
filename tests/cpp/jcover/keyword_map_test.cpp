// The uses of a schema: each keeps its own counters over the one layout they share.
#include "jcover/keyword_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>

#include "jcover/keyword_entries.h"
#include "jcover/keyword_layout.h"
#include "test_support.h"

namespace vt::jcover {
namespace {

using test_support::parse_json;

// The uses of one schema share its layout and nothing else: counters, presence and all-covered
// are each use's own, and a use that was never traced holds no counters at all.
TEST(KeywordMapUses, CopiesShareTheLayoutNotTheCounters) {
  KeywordEntries entries;
  insert_keyword_entry(entries, "/minimum", EntryKind::keyword, Polarity::valid_only);
  insert_keyword_entry(entries, "/type", EntryKind::keyword, Polarity::both);
  const KeywordMap pristine(
      KeywordLayout::build(entries, parse_json(R"({"type": "integer", "minimum": 1})"), nullptr));
  KeywordMap first = pristine;
  KeywordMap second = pristine;
  EXPECT_EQ(&first.layout(), &second.layout());

  const std::uint32_t minimum = first.find("/minimum");
  ASSERT_NE(minimum, KeywordLayout::kNone);
  EXPECT_FALSE(first.is_full(minimum));
  first.counters(minimum).valid += 1;
  first.settle(minimum, false, 7.0);
  ++first.presence_count;
  EXPECT_TRUE(first.is_full(minimum));
  EXPECT_EQ(first.at("/minimum").covered_at, 7.0);
  first.update_all_covered();
  EXPECT_FALSE(first.all_covered);  // "/type" wants both outcomes

  const std::uint32_t type = first.find("/type");
  first.counters(type).valid += 1;
  first.counters(type).invalid += 1;
  first.settle(type, false, 9.0);
  first.update_all_covered();
  EXPECT_TRUE(first.all_covered);

  for (const KeywordMap* untouched : {static_cast<const KeywordMap*>(&second), &pristine}) {
    EXPECT_EQ(untouched->at("/minimum").valid, 0u);
    EXPECT_EQ(untouched->at("/type").covered_at, 0.0);
    EXPECT_FALSE(untouched->is_full(minimum));
    EXPECT_EQ(untouched->presence_count, 0u);
    EXPECT_FALSE(untouched->all_covered);
  }
  EXPECT_THROW(static_cast<void>(first.at("/maximum")), std::out_of_range);
}

}  // namespace
}  // namespace vt::jcover
