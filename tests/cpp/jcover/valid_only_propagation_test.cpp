// The valid-only propagation: an entry is raised exactly when every keyword below it is valid
// only, as the rule read literally decides.
#include "jcover/valid_only_propagation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "entry_listing.h"
#include "jcover/keyword_entries.h"

namespace vt::jcover {
namespace {

TEST(ValidOnlyPropagation, PropagationNeedsEveryKeywordBelowValidOnly) {
  struct Case {
    Listing before;
    Listing after;
  };
  for (const Case& c : std::vector<Case>{
           // Nothing below: unchanged.
           {{{"/a", "k0"}}, {{"/a", "k0"}}},
           // Only alternatives below: they do not count.
           {{{"/type", "k0"}, {"/type/0", "a1"}}, {{"/type", "k0"}, {"/type/0", "a1"}}},
           // A keyword raised below counts for its ancestors.
           {{{"", "n0"}, {"/p", "k0"}, {"/p/a", "n0"}, {"/p/a/minLength", "k1"}},
            {{"", "n1"}, {"/p", "k1"}, {"/p/a", "n1"}, {"/p/a/minLength", "k1"}}},
           // One keyword of polarity both holds the root back; an invalid-only one too.
           {{{"", "n0"}, {"/x", "k1"}, {"/y", "k0"}}, {{"", "n0"}, {"/x", "k1"}, {"/y", "k0"}}},
           {{{"", "n0"}, {"/x", "k1"}, {"/y", "k2"}}, {{"", "n0"}, {"/x", "k1"}, {"/y", "k2"}}},
           // "/ab" is not below "/a".
           {{{"/a", "n0"}, {"/ab", "k1"}}, {{"/a", "n0"}, {"/ab", "k1"}}},
           // Trivially false nodes and examples stay as they are.
           {{{"", "n2"}, {"/x", "k1"}, {"/e", "ex"}}, {{"", "n2"}, {"/x", "k1"}, {"/e", "ex"}}},
       }) {
    KeywordEntries entries;
    for (const auto& [pointer, c_code] : c.before) {
      EntryKind kind = c_code[0] == 'k'   ? EntryKind::keyword
                       : c_code[0] == 'a' ? EntryKind::alternative
                       : c_code[0] == 'n' ? EntryKind::schema_node
                                          : EntryKind::example;
      std::uint8_t polarity = kind == EntryKind::example ? 0 : static_cast<std::uint8_t>(c_code[1] - '0');
      mark_entry(entries, pointer, kind, polarity);
    }
    propagate_valid_only(entries);
    EXPECT_EQ(listing(entries), sorted(c.after));
  }
}

// The rule read literally: deepest pointers first, each candidate looking at every keyword entry
// of the map. Propagation must agree with it on any map, whatever bytes sit next to the "/".
void propagate_by_definition(KeywordEntries& entries) {
  std::vector<std::string> keys;
  for (const auto& [key, entry] : entries) keys.emplace_back(key);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return pointer_depth_order(a, b); });
  for (const std::string& key : keys) {
    KeywordEntry& entry = entries.at(key);
    bool candidate =
        (entry.kind == EntryKind::keyword || entry.kind == EntryKind::schema_node) && entry.polarity == 0;
    if (!candidate) continue;
    bool any = false;
    bool all_valid_only = true;
    for (const auto& [other, e] : entries) {
      bool below = key.empty() ? !other.empty() : other.starts_with(key + "/");
      if (!below || e.kind != EntryKind::keyword) continue;
      any = true;
      all_valid_only = all_valid_only && e.polarity == 1;
    }
    if (any && all_valid_only) entry.polarity = 1;
  }
}

TEST(ValidOnlyPropagation, PropagationAgreesWithTheRuleOnRandomMaps) {
  // Segments mix bytes below "/" ("-", ".", " ", "!") with ordinary ones, so that siblings such
  // as "/a-b" sort between "/a" and "/a/x" byte-wise.
  const std::vector<std::string> segments = {"a", "a-b", "a.c",        "a b", "a!", "ab",
                                             "b", "0",   "properties", "~1",  ""};
  std::mt19937 random(20240601);
  auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  for (int round = 0; round < 400; ++round) {
    KeywordEntries entries;
    std::size_t count = 1 + pick(40);
    for (std::size_t i = 0; i < count; ++i) {
      std::string pointer;
      for (std::size_t depth = pick(5); depth > 0; --depth) pointer += "/" + segments[pick(segments.size())];
      static constexpr EntryKind kKinds[] = {EntryKind::keyword, EntryKind::keyword, EntryKind::schema_node,
                                             EntryKind::alternative, EntryKind::example};
      EntryKind kind = kKinds[pick(std::size(kKinds))];
      mark_entry(entries, pointer, kind, static_cast<std::uint8_t>(pick(3)));
    }
    KeywordEntries expected = entries;
    propagate_by_definition(expected);
    propagate_valid_only(entries);
    ASSERT_EQ(listing(entries), listing(expected)) << "round " << round;
  }
}

}  // namespace
}  // namespace vt::jcover
