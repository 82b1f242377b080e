// Patterns that match every string or none, judged on the syntax tree.
#include "jcover/pattern_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/parser.h"

namespace vt::jcover {
namespace {

// `trivial`: the pattern matches every string. `never`: it matches none. Both false means it can
// go either way, or the parser refused it.
struct PatternCase {
  std::string pattern;
  bool trivial;
  bool never;
};

// Prints the pattern when a parameterised case fails.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.pattern; }

class PatternAnalysis : public testing::TestWithParam<PatternCase> {};

// Checks each single question on its own, then the combined verdict.
TEST_P(PatternAnalysis, Verdicts) {
  const PatternCase& c = GetParam();
  EXPECT_EQ(pattern_is_trivial(c.pattern), c.trivial) << c.pattern;
  EXPECT_EQ(pattern_never_matches(c.pattern), c.never) << c.pattern;
  // One parse answers both, the first question first.
  const PatternVerdict expected = c.trivial ? PatternVerdict::matches_all
                                  : c.never ? PatternVerdict::matches_none
                                            : PatternVerdict::either;
  // pattern_verdict asks the "matches every string" question before "matches none", so a pattern
  // satisfying both would report matches_all.
  EXPECT_EQ(pattern_verdict(c.pattern), expected) << c.pattern;
}

// A quantifier that allows zero repetitions makes a contradiction harmless: "(?:a^)*" can match
// the empty string everywhere, so it is trivial. Anchors on both ends or a minimum count ("+",
// "{0,5}") make a pattern not trivial. Backreferences and lookarounds are refused by the parser,
// which yields neither verdict.
INSTANTIATE_TEST_SUITE_P(
    Patterns, PatternAnalysis,
    testing::ValuesIn(std::vector<PatternCase>{
        // The literal list, then the tree rules.
        {".*", true, false},
        {R"([^\/]*)", true, false},
        {R"(^[\w\W\s\S]*$)", true, false},
        {R"(^[\s\S]*$)", true, false},
        {R"(^(?:[\s\S]*)+$)", true, false},
        {R"(^([\d\D]*)$)", true, false},
        {R"(^(?:[\s\S]|x)*$)", true, false},
        {R"(^(?:a|[^a])*$)", true, false},
        {R"(^[\s\S]*[\S\s]*$)", true, false},
        {R"(^[\s\S]{0,}$)", true, false},
        // Non-capturing groups dissolve into the sequence around them; capturing ones stay.
        {R"(^(?:[\s\S]*$))", true, false},
        {R"(^([\s\S]*$))", false, false},
        {"(?:^a*)", false, false},
        {"(?:a)(?:^b)", false, true},
        {"a*", true, false},
        {"x?", true, false},
        {"(?:)", true, false},
        {"", true, false},
        {"^", true, false},
        {"(|a)", true, false},
        {R"(^.*$)", false, false},
        {R"(^[\s\S]+$)", false, false},
        {R"(^[\s\S]?$)", false, false},
        {R"(^[\s\S]{0,5}$)", false, false},
        {"^$", false, false},
        {"^abc", false, false},
        {"abc$", false, false},
        {R"([\s\S]*$)", false, false},
        {"a", false, false},
        {R"(^[\p{L}\P{L}]*$)", false, false},
        // Anchors with something solid on the wrong side.
        {"a^b", false, true},
        {"a$b", false, true},
        {"(?:a^)+", false, true},
        {"[ab]{2}^", false, true},
        {"a^b|c$d", false, true},
        {"^a|b$", false, false},
        {"(?:a^)*", true, false},
        {"x|a^b", false, false},
        {"a?^b", false, false},
        // Refused by the parser: neither.
        {"[", false, false},
        {R"((a)\1)", false, false},
        {"(?=a)", false, false},
        {"(?<!a)b", false, false},
        {R"((a)\1^)", false, false},
    }));

// On a parse failure this records a non-fatal failure and returns an empty node, so the remaining
// checks still run instead of dereferencing a failed result.
regex::Node tree(const std::string& pattern) {
  auto ast = regex::parse(pattern);
  EXPECT_TRUE(ast.ok()) << pattern;
  return ast.ok() ? ast->root : regex::make_empty();
}

// single_character_set collects the characters that can make up a whole match of exactly one
// character. "a?b?" gives a or b, "ab" and "a{2}" need two characters and give nothing, "^x$"
// ignores its anchors, and a property class like \p{L} gives no ranges.
TEST(PatternTree, SingleCharacterSets) {
  struct Case {
    std::string pattern;
    std::vector<regex::CodePointRange> expected;
  };
  const std::vector<Case> cases = {
      {"a|[b-c]", {{'a', 'c'}}},
      {"a?b", {{'b', 'b'}}},
      {"a?b?", {{'a', 'b'}}},
      {"ab", {}},
      {"a{0}", {}},
      {"a{2}", {}},
      {"(?:a?){2}", {{'a', 'a'}}},
      {"^x$", {{'x', 'x'}}},
      {R"(\p{L})", {}},
  };
  for (const Case& c : cases) {
    regex::CodePointSet set;
    single_character_set(tree(c.pattern), set);
    EXPECT_EQ(set.ranges(), c.expected) << c.pattern;
  }
}

// can_match_empty looks through anchors and word boundaries ("^\b$"). matches_everything needs an
// unbounded repeat of a class covering all characters, so "{0,9}" or a single "[\s\S]" fails it.
TEST(PatternTree, EmptyMatchesAndEverything) {
  EXPECT_TRUE(can_match_empty(tree("a*|b")));
  EXPECT_TRUE(can_match_empty(tree(R"(^\b$)")));
  EXPECT_FALSE(can_match_empty(tree("a|b")));
  EXPECT_FALSE(can_match_empty(tree("(?:a*b)")));
  EXPECT_TRUE(matches_everything(tree(R"([\s\S]*)")));
  EXPECT_TRUE(matches_everything(tree(R"(a|[\s\S]*)")));
  EXPECT_FALSE(matches_everything(tree(R"([\s\S]{0,9})")));
  EXPECT_FALSE(matches_everything(tree(R"([\s\S])")));
  EXPECT_FALSE(tree_never_matches(tree("[^\\s\\S]")));  // an empty class is not detected
}

}  // namespace
}  // namespace vt::jcover
