// Syntax trees and syntax errors of the ECMA-262 pattern parser, and the code-point sets its
// classes are made of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regex/ast.h"
#include "regex/code_point_set.h"
#include "regex/parser.h"

namespace vt::regex {
namespace {

// Parses the pattern and returns either the dump of its root node or "error: " followed by the
// parser's message. Both outcomes become one string, so the shape table below can list failing
// patterns beside trees and compare each with a single EXPECT_EQ.
std::string tree(std::string_view pattern, const ParseOptions& options = {}) {
  Result<Ast> ast = parse(pattern, options);
  if (!ast) return "error: " + ast.message();
  return dump(ast->root);
}

// One row of the shape table. An expected string that starts with "error: " asserts that parsing
// fails with that message, not that it yields a tree.
struct ShapeCase {
  const char* pattern;
  const char* expected;
};

TEST(RegexParse, TreeShapes) {
  const std::vector<ShapeCase> cases = {
      {"", "empty"},
      {"a", "'a'"},
      {"ab", "cat('a','b')"},
      {"a|", "alt('a',empty)"},
      {"|", "alt(empty,empty)"},
      {"a|bc|", "alt('a',cat('b','c'),empty)"},
      {"^a$", "cat(^,'a',$)"},
      {"\\bx\\B", "cat(\\b,'x',\\B)"},
      // Quantifiers and their bounds.
      {"a*", "rep{0,}('a')"},
      {"a+?", "rep{1,}?('a')"},
      {"a??", "rep{0,1}?('a')"},
      {"a{3}", "rep{3,3}('a')"},
      {"a{3,}", "rep{3,}('a')"},
      {"a{0,5}?", "rep{0,5}?('a')"},
      {"a{99999999999}", "rep{4294967295,4294967295}('a')"},
      {"(?:ab)*", "rep{0,}(group(cat('a','b')))"},
      {"(?:)", "group(empty)"},
      // Groups, names and back-references (forward ones included).
      {"(a)(b)\\2", "cat(cap1('a'),cap2('b'),backref2)"},
      {"\\1(a)", "cat(backref1,cap1('a'))"},
      {"(?<year>\\d{4})-\\k<year>", "cat(cap1<year>(rep{4,4}([0-9])),'\\u{2D}',backref1<year>)"},
      {"(a(?<n>b)(c))", "cap1(cat('a',cap2<n>('b'),cap3('c')))"},
      {"(?<été>x)", "cap1<été>('x')"},
      {"\\10", "error: reference to non-existent group at offset 0"},
      {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\10",
       "cat(cap1('a'),cap2('b'),cap3('c'),cap4('d'),cap5('e'),cap6('f'),cap7('g'),cap8('h'),cap9('i'),cap10('"
       "j'),"
       "backref10)"},
      // Look-around: only look-ahead may be quantified.
      {"(?=a)", "lookahead('a')"},
      {"(?!a|b)c", "cat(neg-lookahead(alt('a','b')),'c')"},
      {"(?<=a)b", "cat(lookbehind('a'),'b')"},
      {"(?<!a+)b", "cat(neg-lookbehind(rep{1,}('a')),'b')"},
      {"(?=a)*", "rep{0,}(lookahead('a'))"},
      // Classes: sorted, merged, negation applied.
      {"[cba]", "[a-c]"},
      {"[a-cb-f]", "[a-f]"},
      {"[^\\x00-\\x{10FFFF}]", "error: invalid \\x escape at offset 7"},
      {"[^\\0-\\u{10FFFF}]", "[]"},
      {"[]", "[]"},
      {"[^]", "[\\u{0}-\\u{10FFFF}]"},
      {"[-a]", "[\\u{2D}a]"},
      {"[a-]", "[\\u{2D}a]"},
      {"[\\d-z]", "[\\u{2D}0-9z]"},
      {"[%--]", "[\\u{25}-\\u{2D}]"},
      {"[\\b]", "[\\u{8}]"},
      {"[\\-]", "[\\u{2D}]"},
      {"[\\c1]", "[\\u{11}]"},
      {"[\\w\\W]", "[\\u{0}-\\u{10FFFF}]"},
      {"[\\s\\S]", "[\\u{0}-\\u{10FFFF}]"},
      {"[^\\d]", "[\\u{0}-\\u{2F}\\u{3A}-\\u{10FFFF}]"},
      {"\\d", "[0-9]"},
      {"\\w", "[0-9A-Z\\u{5F}a-z]"},
      {"\\W", "[\\u{0}-\\u{2F}\\u{3A}-\\u{40}\\u{5B}-\\u{5E}\\u{60}\\u{7B}-\\u{10FFFF}]"},
      {"\\s",
       "[\\u{9}-\\u{D}\\u{20}\\u{A0}\\u{1680}\\u{2000}-\\u{200A}\\u{2028}-\\u{2029}\\u{202F}\\u{205F}\\u{"
       "3000}"
       "\\u{FEFF}]"},
      {".", "[\\u{0}-\\u{9}\\u{B}-\\u{C}\\u{E}-\\u{2027}\\u{202A}-\\u{10FFFF}]"},
      // Unicode property escapes: kept as written unless they are plain ranges.
      {"\\p{L}", "[\\p{L}]"},
      {"\\P{Letter}", "[\\P{Letter}]"},
      {"[^a\\p{Script=Greek}]", "[^a\\p{Script=Greek}]"},
      {"\\p{ASCII}", "[\\u{0}-\\u{7F}]"},
      {"\\P{Any}", "[]"},
      {"[^\\P{ASCII}]", "[\\u{0}-\\u{7F}]"},
      // Escapes for single characters.
      {"\\t\\n\\v\\f\\r\\0", "cat('\\u{9}','\\u{A}','\\u{B}','\\u{C}','\\u{D}','\\u{0}')"},
      {"\\cJ\\cj", "cat('\\u{A}','\\u{A}')"},
      {"\\x41\\u0042\\u{1F600}", "cat('A','B','\\u{1F600}')"},
      {"\\uD83D\\uDE00", "'\\u{1F600}'"},
      {"\\uD83D", "'\\u{D83D}'"},
      {"\\uDE00\\uD83D", "cat('\\u{DE00}','\\u{D83D}')"},
      {"😀", "'\\u{1F600}'"},
      {"[😀-😂]", "[\\u{1F600}-\\u{1F602}]"},
      {"[\\uD83D\\uDE00-\\uD83D\\uDE4F]", "[\\u{1F600}-\\u{1F64F}]"},
      // Annex B leniencies that are kept.
      {"{", "'\\u{7B}'"},
      {"a{", "cat('a','\\u{7B}')"},
      {"a{,5}", "cat('a','\\u{7B}','\\u{2C}','5','\\u{7D}')"},
      {"a{1", "cat('a','\\u{7B}','1')"},
      {"}", "'\\u{7D}'"},
      {"]", "'\\u{5D}'"},
      {"\\-\\/\\:\\é", "cat('\\u{2D}','\\u{2F}','\\u{3A}','\\u{E9}')"},
  };
  // Every row is checked with EXPECT, so one wrong tree does not hide later rows. The pattern is
  // streamed so a failure names its row.
  for (const ShapeCase& c : cases) {
    EXPECT_EQ(tree(c.pattern), c.expected) << "pattern: " << c.pattern;
  }
}

// One row of the error table: a pattern that must fail, and its exact message, which ends in " at
// offset N".
struct ErrorCase {
  const char* pattern;
  const char* message;
};

// Offsets are byte offsets of the construct at fault. "é[b-a]" reports 3 because é takes two
// bytes, and "a(b(c)" reports 1, the unclosed outer '(', not the end of input. "(?<=a)*" fails at
// the quantifier, offset 6, while "(?=a)*" parses in the shape table, so only look-behind is kept
// from being quantified. Flag-style, comment, atomic and P-named groups are all "invalid group" at
// the '('.
TEST(RegexParse, SyntaxErrors) {
  const std::vector<ErrorCase> cases = {
      {"[", "unterminated character class at offset 0"},
      {"a[b", "unterminated character class at offset 1"},
      {"[\\", "unterminated character class at offset 1"},
      {"(", "missing ')' at offset 0"},
      {"a(b(c)", "missing ')' at offset 1"},
      {")", "unmatched ')' at offset 0"},
      {"a)b", "unmatched ')' at offset 1"},
      {"a**", "nothing to repeat at offset 2"},
      {"a{1}{2}", "nothing to repeat at offset 4"},
      {"*a", "nothing to repeat at offset 0"},
      {"{2}", "nothing to repeat at offset 0"},
      {"a|?", "nothing to repeat at offset 2"},
      {"^*", "nothing to repeat at offset 1"},
      {"$+", "nothing to repeat at offset 1"},
      {"\\b?", "nothing to repeat at offset 2"},
      {"(?<=a)*", "nothing to repeat at offset 6"},
      {"x{2,1}", "numbers out of order in {} quantifier at offset 1"},
      {"\\", "\\ at end of pattern at offset 0"},
      {"ab\\", "\\ at end of pattern at offset 2"},
      {"[z-a]", "range out of order in character class at offset 1"},
      {"[😂-😀]", "range out of order in character class at offset 1"},
      {"é[b-a]", "range out of order in character class at offset 3"},
      // Escapes that mean nothing, or something else in legacy mode.
      {"\\a", "invalid escape at offset 0"},
      {"\\z", "invalid escape at offset 0"},
      {"\\A", "invalid escape at offset 0"},
      {"\\k", "invalid escape \\k at offset 0"},
      {"\\c", "invalid \\c escape at offset 0"},
      {"\\c1", "invalid \\c escape at offset 0"},
      {"\\x4", "invalid \\x escape at offset 0"},
      {"\\u12", "invalid \\u escape at offset 0"},
      {"\\u{110000}", "invalid \\u escape at offset 0"},
      {"\\u{}", "invalid \\u escape at offset 0"},
      {"\\1", "reference to non-existent group at offset 0"},
      {"(a)\\2", "reference to non-existent group at offset 3"},
      {"\\8", "reference to non-existent group at offset 0"},
      {"\\01", "invalid escape at offset 0"},
      {"[\\1]", "invalid escape in character class at offset 1"},
      {"[\\B]", "invalid escape in character class at offset 1"},
      {"[\\k]", "invalid escape in character class at offset 1"},
      {"[\\c*]", "invalid \\c escape at offset 1"},
      // Groups.
      {"(?", "invalid group at offset 0"},
      {"(?i)abc", "invalid group at offset 0"},
      {"(?P<name>x)", "invalid group at offset 0"},
      {"(?#note)", "invalid group at offset 0"},
      {"(?>a)", "invalid group at offset 0"},
      {"(?<>a)", "invalid capture group name at offset 3"},
      {"(?<1a>a)", "invalid capture group name at offset 3"},
      {"(?<a", "invalid capture group name at offset 3"},
      {"(?<a>x)(?<a>y)", "duplicate capture group name at offset 10"},
      {"(?<a>x)\\k<b>", "reference to undefined group name at offset 7"},
      {"(?<a>x)\\k", "invalid named reference at offset 7"},
      {"(?<a>x)\\k<a", "invalid named reference at offset 7"},
      // Property escapes.
      {"\\p", "invalid property escape at offset 0"},
      {"\\pL", "invalid property escape at offset 0"},
      {"\\p{}", "invalid property escape at offset 0"},
      {"\\p{L", "invalid property escape at offset 0"},
      {"\\p{Script=}", "invalid property escape at offset 0"},
      {"\\p{letter}", "unknown Unicode property at offset 0"},
      {"\\p{Greek}", "unknown Unicode property at offset 0"},
      {"\\p{Foo=Bar}", "unknown Unicode property at offset 0"},
      {"\\p{Script=NoSuchScript}", "unsupported Unicode property at offset 0"},
      {"[\\P{gc=Nope}]", "unknown Unicode property at offset 1"},
      // The pattern itself must be UTF-8.
      {"a\xC3(", "invalid UTF-8 at offset 1"},
      {"\xED\xA0\x80", "invalid UTF-8 at offset 0"},
  };
  for (const ErrorCase& c : cases) {
    Result<Ast> ast = parse(c.pattern);
    // A pattern that parses is itself the failure. Its dump is printed to show what the parser
    // built, and the message comparison is skipped for that row.
    if (ast) {
      ADD_FAILURE() << "pattern " << c.pattern << " parsed as " << dump(ast->root);
      continue;
    }
    EXPECT_EQ(ast.message(), c.message) << "pattern: " << c.pattern;
  }
}

// capture_count counts only capturing groups: (a), (?<x>b) and the (d) inside the look-ahead make
// 3, and (?:c) adds none. group_names holds one entry per capture in number order, with an empty
// string for each unnamed one.
TEST(RegexParse, GroupNamesAndCount) {
  Result<Ast> ast = parse("(a)(?<x>b)(?:c)(?=(d))");
  ASSERT_TRUE(ast.ok()) << ast.message();
  EXPECT_EQ(ast->capture_count, 3u);
  EXPECT_EQ(ast->group_names, (std::vector<std::string>{"", "x", ""}));
}

// Wraps inner in depth pairs of parentheses; nested(2, "a") is "((a))".
std::string nested(int depth, std::string_view inner) {
  return std::string(depth, '(') + std::string(inner) + std::string(depth, ')');
}

// The default limit allows 250 levels of groups. With 251, the error points at offset 250, which
// is the 251st '('. Because a sequence or repetition inside the innermost group costs one level,
// 249 groups around "a*" fit and 250 do not.
TEST(RegexParse, NestingLimit) {
  EXPECT_TRUE(parse(nested(250, "a")).ok());
  EXPECT_EQ(parse(nested(251, "a")).message(), "nesting limit exceeded at offset 250");
  // A sequence or a repetition inside the innermost group is one level more.
  EXPECT_EQ(parse(nested(250, "ab")).message(), "nesting limit exceeded at offset 0");
  EXPECT_EQ(parse(nested(249, "a*")).ok(), true);
  EXPECT_EQ(parse(nested(250, "a*")).ok(), false);
  // Far deeper input fails without recursing into it.
  EXPECT_EQ(parse(std::string(60'000, '(')).message(), "nesting limit exceeded at offset 250");
  // Unbalanced deep input and deep look-aheads are refused as well; only failure is asserted here,
  // not the message.
  EXPECT_FALSE(parse(nested(30'000, "")).ok());
  EXPECT_FALSE(parse(nested(20'000, "(?=a)")).ok());
  // Classes do not nest in ECMA: '[' inside a class is a plain character.
  EXPECT_EQ(tree("[[[]]]"), "cat([\\u{5B}],'\\u{5D}','\\u{5D}')");
  // The first '[' opens a class that holds the other 19,999 '[' and closes at the first ']'. Each
  // remaining ']' is a plain literal, as in the "]" shape row, so no depth builds up.
  EXPECT_TRUE(parse(std::string(20'000, '[') + std::string(20'000, ']')).ok());

  // nest_limit counts permitted levels: with 2, "((a))" parses and a third group fails.
  ParseOptions tight;
  tight.nest_limit = 2;
  EXPECT_TRUE(parse("((a))", tight).ok());
  EXPECT_FALSE(parse("(((a)))", tight).ok());
}

// The default maximum is 65,536 bytes, inclusive. One byte more fails with a message that names
// the limit and has no offset. With max_length set to 3, exactly "abc" still fits.
TEST(RegexParse, LengthLimit) {
  EXPECT_TRUE(parse(std::string(65'536, 'a')).ok());
  EXPECT_EQ(parse(std::string(65'537, 'a')).message(), "pattern longer than 65536 bytes");
  ParseOptions small;
  small.max_length = 3;
  EXPECT_TRUE(parse("abc", small).ok());
  EXPECT_FALSE(parse("abcd", small).ok());
}

TEST(RegexParse, AnalysisOptions) {
  ParseOptions strict;
  strict.allow_back_references = false;
  strict.allow_look_around = false;
  EXPECT_EQ(tree("(a)\\1", strict), "error: back-references are not supported at offset 3");
  EXPECT_EQ(tree("(?<n>a)\\k<n>", strict), "error: back-references are not supported at offset 7");
  EXPECT_EQ(tree("a(?=b)", strict), "error: look-around assertions are not supported at offset 1");
  EXPECT_EQ(tree("(?<!b)", strict), "error: look-around assertions are not supported at offset 0");
  EXPECT_EQ(tree("(a)|\\b^$", strict), "alt(cap1('a'),cat(\\b,^,$))");

  ParseOptions lf_dot;
  lf_dot.dot_excludes_only_line_feed = true;
  EXPECT_EQ(tree(".", lf_dot), "[\\u{0}-\\u{9}\\u{B}-\\u{10FFFF}]");
}

// A class with a property escape that is not a plain range stays unresolved. negated remains true,
// set holds only the plain members (\d as 0-9), and the property sits apart in properties, here
// recorded as {"Lu", "", true} for \P{Lu}. is_exact_class() is false because the class is not
// fully described by set.
TEST(RegexParse, ClassWithPropertiesKeepsNegationApart) {
  Result<Ast> ast = parse("[^\\d\\P{Lu}]");
  ASSERT_TRUE(ast.ok());
  const Node& n = ast->root;
  EXPECT_EQ(n.kind, NodeKind::Class);
  EXPECT_FALSE(n.is_exact_class());
  EXPECT_TRUE(n.negated);
  EXPECT_EQ(n.set, CodePointSet::of_range('0', '9'));
  ASSERT_EQ(n.properties.size(), 1u);
  EXPECT_EQ(n.properties[0], (UnicodeProperty{"Lu", "", true}));
}

// ---- CodePointSet ----

using Ranges = std::vector<CodePointRange>;

// Ranges passed to add_range in order, and the canonical ranges() expected afterwards.
struct SetCase {
  Ranges added;
  Ranges expected;
};

// After any sequence of add_range calls, ranges() is sorted, non-overlapping and non-adjacent.
// Reversed bounds add nothing. An upper bound past 0x10FFFF is clipped, so {0x10FFF0, 0x200000}
// becomes {0x10FFF0, 0x10FFFF}, and a range that starts above it vanishes.
TEST(CodePointSet, StaysCanonical) {
  const std::vector<SetCase> cases = {
      {{{5, 9}, {1, 3}}, {{1, 3}, {5, 9}}},
      {{{1, 3}, {4, 6}}, {{1, 6}}},  // adjacent ranges merge
      {{{4, 6}, {1, 3}}, {{1, 6}}},
      {{{1, 3}, {7, 9}, {2, 8}}, {{1, 9}}},  // one range bridging two
      {{{1, 3}, {7, 9}, {4, 6}}, {{1, 9}}},  // filling the exact gap
      {{{10, 20}, {12, 15}}, {{10, 20}}},    // contained
      {{{1, 1}, {3, 3}, {5, 5}, {0, 10}}, {{0, 10}}},
      {{{9, 3}}, {}},  // reversed bounds add nothing
      {{{0x10FFF0, 0x200000}}, {{0x10FFF0, 0x10FFFF}}},
      {{{0x110000, 0x110005}}, {}},
      {{{0, 0x10FFFF}, {5, 6}}, {{0, 0x10FFFF}}},
  };
  for (const SetCase& c : cases) {
    CodePointSet set;
    // Bounds are inclusive, which is why {1,3} and {4,6} touch and merge into {1,6}.
    for (const CodePointRange& r : c.added) set.add_range(r.first, r.last);
    EXPECT_EQ(set.ranges(), c.expected);
  }
}

// from_ranges must build the same set as adding the ranges one at a time. In the first row, {1,3},
// {4,4} and {5,9} fuse into {1,9}, {25,26} disappears inside {20,30}, and the reversed {9,3} adds
// nothing. An empty list gives an empty set.
TEST(CodePointSet, FromRangesEqualsAddingOneByOne) {
  for (const SetCase& c : std::vector<SetCase>{
           {{{5, 9}, {1, 3}, {4, 4}, {20, 30}, {25, 26}, {9, 3}}, {{1, 9}, {20, 30}}},
           {{{0x10FFFF, 0x10FFFF}, {0, 0}, {0x110000, 0x120000}}, {{0, 0}, {0x10FFFF, 0x10FFFF}}},
           {{}, {}},
       }) {
    CodePointSet one_by_one;
    for (const CodePointRange& r : c.added) one_by_one.add_range(r.first, r.last);
    EXPECT_EQ(CodePointSet::from_ranges(c.added).ranges(), c.expected);
    EXPECT_EQ(CodePointSet::from_ranges(c.added), one_by_one);
  }
}

// The complement of '0' plus a-z is the three gaps around them, the last one ending at 0x10FFFF.
// Complementing twice restores the set, and the empty and full sets are each other's complement.
// minus of b-y leaves only '0', 'a' and 'z'. contains is inclusive at both ends of a range. A set
// merged with its own complement is full.
TEST(CodePointSet, ComplementMinusContains) {
  CodePointSet set;
  set.add_range('a', 'z');
  set.add('0');
  EXPECT_EQ(set.complement().ranges(), (Ranges{{0, '0' - 1}, {'0' + 1, 'a' - 1}, {'z' + 1, 0x10FFFF}}));
  EXPECT_EQ(set.complement().complement(), set);
  EXPECT_TRUE(CodePointSet().complement().is_full());
  EXPECT_TRUE(CodePointSet::full().complement().empty());
  EXPECT_EQ(set.minus(CodePointSet::of_range('b', 'y')).ranges(),
            (Ranges{{'0', '0'}, {'a', 'a'}, {'z', 'z'}}));
  EXPECT_TRUE(set.contains('a'));
  EXPECT_TRUE(set.contains('z'));
  EXPECT_TRUE(set.contains('0'));
  EXPECT_FALSE(set.contains('1'));
  EXPECT_FALSE(set.contains('{'));
  EXPECT_FALSE(set.contains(0x10FFFF));

  CodePointSet merged;
  merged.add_set(set);
  merged.add_set(set.complement());
  EXPECT_TRUE(merged.is_full());
}

}  // namespace
}  // namespace vt::regex
