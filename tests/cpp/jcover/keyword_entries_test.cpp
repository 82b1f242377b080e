// The entries of a schema while it is walked: insertion and replacement by pointer, the texts
// the entries hold and hash segment by segment, their order, copies and reuse.
#include "jcover/keyword_entries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "entry_listing.h"
#include "jcover/internal/text.h"
#include "json/pointer.h"

namespace vt::jcover {
namespace {

TEST(KeywordEntryTable, JoinPointerEscapes) {
  EXPECT_EQ(join_pointer("", "properties"), "/properties");
  EXPECT_EQ(join_pointer("/properties", "a/b~c"), "/properties/a~1b~0c");
  EXPECT_EQ(join_pointer("/x", ""), "/x/");
  EXPECT_EQ(join_pointer("", "%20"), "/%20");
}

TEST(KeywordEntryTable, FirstInsertionWins) {
  KeywordEntries entries;
  insert_keyword_entry(entries, "/a", EntryKind::alternative, Polarity::valid_only);
  insert_keyword_entry(entries, "/a", EntryKind::keyword, Polarity::invalid_only);
  EXPECT_EQ(code(entries.at("/a")), "a1");
  mark_entry(entries, "/a", EntryKind::untraceable, 0);
  EXPECT_EQ(code(entries.at("/a")), "u0");
}

// Pointers the walk writes straight into the entries' blocks read as join_pointer's, for keys
// with escapes, empty ones and ones larger than a block, and for array indexes.
TEST(KeywordEntryTable, HeldJoinsReadAsJoinPointer) {
  KeywordEntries entries;
  const std::string big(10000, 'k');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "properties"},
      {"/properties", "a/b~c"},
      {"/x", ""},
      {"", "%20"},
      {"/p", "~~//"},
      {"/p", big},
      {big, "q"},
      // An escape at either end of an eight-byte word, in the tail after whole words, and among
      // bytes with the top bit set (which differ from "~" and "/" only there).
      {"/p", "/bcdefgh"},
      {"/p", "abcdefg~"},
      {"/p", "abcdefghijklmnop/"},
      {"/p", "abcdefghij~k"},
      {"/p", "caf\xc3\xa9-\xaf\xfe\xef"},
      {"/p", "\xae\xfe\xaf\xff\x80\x81\x82/"},
      {"/p", big + "~"}};
  std::vector<std::string_view> held;
  for (const auto& [prefix, key] : cases) held.push_back(entries.hold_joined(prefix, key));
  for (std::size_t index :
       {std::size_t{0}, std::size_t{7}, std::size_t{10}, std::size_t{18446744073709551615u}}) {
    std::string expected = "/items";
    json::append_pointer_segment(expected, index);
    EXPECT_EQ(entries.hold_joined("/items", index), expected);
  }
  // Still where they were after later texts filled more blocks.
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(held[i], join_pointer(cases[i].first, cases[i].second));
}

// A text joined segment by segment carries the hashes its whole text gives: an entry placed
// from a join is found by its text, and its holder (the text before its last "/", "" above a
// text without one) by the hash kept beside it, for escaped, empty and long keys, indexes, and
// roots that are no pointer at all.
TEST(KeywordEntryTable, JoinedTextsCarryTheHashesOfTheirText) {
  const std::string big(300, 'k');
  const std::vector<std::string> roots = {"", "/components/schemas/Pet", "no-slash", "/", "//", "/a~1b/"};
  const std::vector<std::string> keys = {"properties", "a/b~c", "", big, "~~//", "x"};
  for (const std::string& root : roots) {
    KeywordEntries entries;
    const KeywordEntries::HeldText held_root = entries.hold_text(root);
    EXPECT_EQ(held_root.hash, KeywordEntries::hashes_of(root).hash) << root;
    EXPECT_EQ(held_root.up_hash, KeywordEntries::hashes_of(root).up_hash) << root;
    EXPECT_EQ(held_root.up_size, KeywordEntries::hashes_of(root).up_size) << root;
    EXPECT_TRUE(entries.try_emplace_held(held_root, KeywordEntry{}).second);
    std::vector<KeywordEntries::HeldText> held;
    for (const std::string& key : keys) {
      const KeywordEntries::HeldText member = entries.hold_joined(held_root, key);
      held.push_back(member);
      held.push_back(entries.hold_joined(member, std::size_t{12}));
      held.push_back(entries.hold_joined(held.back(), key));
    }
    for (const KeywordEntries::HeldText& each : held) {
      const KeywordEntries::TextHashes from_text = KeywordEntries::hashes_of(each.text);
      EXPECT_EQ(each.hash, from_text.hash) << each.text;
      EXPECT_EQ(each.up_hash, from_text.up_hash) << each.text;
      EXPECT_EQ(each.depth, internal::slash_count(each.text)) << each.text;
      EXPECT_EQ(each.up_size, from_text.up_size) << each.text;
      EXPECT_TRUE(entries.try_emplace_held(each, KeywordEntry{}).second) << each.text;
    }
    ASSERT_EQ(entries.size(), held.size() + 1);
    std::size_t at = 0;
    for (const auto& [pointer, entry] : entries) {
      EXPECT_EQ(entries.index_of(std::string(pointer)), at) << pointer;
      const std::size_t slash = pointer.rfind('/');
      const std::optional<std::string_view> holder =
          pointer.empty() ? std::nullopt
                          : std::optional(pointer.substr(0, slash == std::string_view::npos ? 0 : slash));
      EXPECT_EQ(entries.holder_at(at), holder) << pointer;
      if (at > 0) {
        // Every held text here has its holder among the entries.
        const std::string holder(pointer.substr(0, pointer.rfind('/')));
        EXPECT_EQ(entries.index_of_hashed(holder, entries.up_hash_at(at)), entries.index_of(holder))
            << pointer;
        EXPECT_LT(entries.index_of(holder), entries.size()) << pointer;
      }
      ++at;
    }
    // A text placed from a join is not placed again from its text, nor the other way round.
    EXPECT_FALSE(entries.try_emplace(std::string(held.front().text), KeywordEntry{}).second);
    const std::string fresh = std::string(held_root.text) + "/fresh";
    EXPECT_TRUE(entries.try_emplace(fresh, KeywordEntry{}).second);
    EXPECT_EQ(entries.holder_at(entries.index_of(fresh)), std::optional(held_root.text)) << fresh;
    EXPECT_FALSE(entries.try_emplace_held(entries.hold_joined(held_root, "fresh"), KeywordEntry{}).second);
  }
}

// Thousands of entries: each found under its text through every growth of the table, in the
// order first inserted; an erase keeps the others' order and places; a copy holds texts of its
// own (it outlives the entries it was copied from).
TEST(KeywordEntryTable, EntriesKeepTheirOrderAndTextsThroughGrowthEraseAndCopy) {
  auto entries = std::make_unique<KeywordEntries>();
  std::vector<std::string> pointers;
  for (std::size_t i = 0; i < 5000; ++i) {
    pointers.push_back("/properties/p" + std::to_string(i * 7919 % 5000));
    KeywordEntry entry;
    entry.valid = i;
    EXPECT_TRUE(entries->try_emplace(pointers.back(), entry).second);
  }
  EXPECT_FALSE(entries->try_emplace(pointers[3], KeywordEntry{}).second);
  EXPECT_EQ(entries->erase(pointers[10]), 1u);
  EXPECT_EQ(entries->erase(pointers[10]), 0u);
  pointers.erase(pointers.begin() + 10);
  KeywordEntries copy = *entries;
  entries.reset();
  ASSERT_EQ(copy.size(), pointers.size());
  std::size_t at = 0;
  for (const auto& [pointer, entry] : copy) {
    EXPECT_EQ(pointer, pointers[at]);
    EXPECT_EQ(copy.index_of(pointer), at);
    EXPECT_EQ(copy.depth_at(at), 2u);
    EXPECT_EQ(entry.valid, at < 10 ? at : at + 1);
    ++at;
  }
  EXPECT_FALSE(copy.contains("/properties/p"));
  EXPECT_THROW((void)copy.at("/properties"), std::out_of_range);
  // Moved away, the entries keep their texts; the ones moved from start afresh.
  KeywordEntries moved = std::move(copy);
  EXPECT_EQ(moved.size(), pointers.size());
  copy.try_emplace("/fresh", KeywordEntry{});
  EXPECT_EQ(copy.size(), 1u);
  EXPECT_EQ(moved.begin()->first, pointers.front());
  EXPECT_EQ(moved.index_of(pointers.back()), pointers.size() - 1);
}

// Emptied for another use, entries hold nothing of their first use, whatever size it reached
// (room kept or let go), and what the second use holds reads as it would in fresh entries: every
// text under its own place, in order, including copies of other entries and held joins.
struct ReuseCase {
  std::string label;
  std::size_t first_count;      // entries of the first use
  std::size_t first_text_size;  // the length of one more text of the first use, beyond the first block
};

class KeywordEntriesReuse : public testing::TestWithParam<ReuseCase> {};

TEST_P(KeywordEntriesReuse, HoldOnlyWhatTheNextUsePlaces) {
  const ReuseCase& c = GetParam();
  KeywordEntries entries;
  for (std::size_t i = 0; i < c.first_count; ++i)
    entries.try_emplace("/old/" + std::to_string(i), KeywordEntry{});
  if (c.first_text_size > 0) entries.try_emplace(std::string(c.first_text_size, 'x'), KeywordEntry{});
  entries.clear_keeping_room();
  EXPECT_TRUE(entries.empty());
  EXPECT_FALSE(entries.contains("/old/0"));

  KeywordEntries source{{"/properties/a", KeywordEntry{}}, {"/properties/b/type", KeywordEntry{}}};
  entries = source;
  const std::string_view joined = entries.hold_joined(entries.hold("/properties"), "c~d");
  KeywordEntry keyword;
  keyword.valid = 3;
  EXPECT_TRUE(entries.try_emplace_held(joined, keyword).second);
  for (std::size_t i = 0; i < 40; ++i) entries.try_emplace("/new/" + std::to_string(i), KeywordEntry{});
  source.clear_keeping_room();  // the copy holds texts of its own

  ASSERT_EQ(entries.size(), 43u);
  std::vector<std::string> expected{"/properties/a", "/properties/b/type", "/properties/c~0d"};
  for (std::size_t i = 0; i < 40; ++i) expected.push_back("/new/" + std::to_string(i));
  std::size_t at = 0;
  for (const auto& [pointer, entry] : entries) {
    EXPECT_EQ(pointer, expected[at]) << c.label;
    EXPECT_EQ(entries.index_of(expected[at]), at) << c.label;
    EXPECT_EQ(entry.valid, at == 2 ? 3u : 0u) << c.label;
    ++at;
  }
  EXPECT_EQ(entries.depth_at(1), 3u);
  EXPECT_FALSE(entries.contains("/old/0")) << c.label;
  EXPECT_FALSE(entries.contains(std::string(c.first_text_size, 'x'))) << c.label;
}

INSTANTIATE_TEST_SUITE_P(Uses, KeywordEntriesReuse,
                         testing::Values(ReuseCase{"never used", 0, 0}, ReuseCase{"small", 5, 0},
                                         ReuseCase{"one long text", 3, 5000},
                                         ReuseCase{"grown past what is kept", 3000, 0}),
                         [](const testing::TestParamInfo<ReuseCase>& info) {
                           std::string name;
                           for (char ch : info.param.label)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

TEST(KeywordEntryTable, DepthOrderIsStable) {
  std::vector<std::string> keys = {"", "/a", "/bb", "/a/b", "/c", "/a/b/c", "/zz/y", "/b"};
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return pointer_depth_order(a, b); });
  EXPECT_EQ(keys, (std::vector<std::string>{"/a/b/c", "/zz/y", "/a/b", "/bb", "/a", "/c", "/b", ""}));
}

TEST(KeywordEntryTable, CollectKeysCopiesEveryKey) {
  KeywordEntries entries;
  insert_keyword_entry(entries, "/a", EntryKind::keyword, Polarity::both);
  insert_keyword_entry(entries, "", EntryKind::schema_node, Polarity::both);
  auto keys = collect_map_keys(entries);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"", "/a"}));
}

}  // namespace
}  // namespace vt::jcover
