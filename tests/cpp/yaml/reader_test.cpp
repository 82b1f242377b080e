/*
 * Tests for parse_yaml_text that turn each result into one comparable string: compact JSON on
 * success, or "error: " plus the parser's message on failure. The cases cover how plain, quoted
 * and tagged scalars resolve, how mapping keys are kept, which document shapes are accepted, and
 * how anchors, aliases and merge keys expand. They also check error messages with line and column,
 * that every truncated prefix of a valid document fails with a non-empty message, the cap on alias
 * expansion and the nesting limit. Expected object strings list keys in sorted order, so the
 * comparisons also depend on the JSON writer's ordering.
 */
#include "yaml/reader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "json/writer.h"
#include "test_support.h"

namespace vt::yaml {
namespace {

// Single-line rendering, so whole documents can be compared with EXPECT_EQ.
std::string compact(const json::Value& v) { return json::write_compact(v); }

// Parses and writes compactly; failures come back as "error: <message>".
std::string read(const std::string& text) {
  auto result = parse_yaml_text(text);
  if (!result.ok()) return "error: " + result.message();
  return compact(*result);
}

struct ScalarCase {
  std::string yaml;  // the scalar as written after "v: "
  std::string json;  // the value it gives
};

// Each scalar sits as the value of key "v", so resolution is tested in value position. For
// example, "0x1A" is 1*16+10 = 26 and "0o17" is 1*8+7 = 15. "18446744073709551616" (one past the
// largest unsigned 64-bit value) and "-9223372036854775809" (one below the smallest signed one)
// come back as doubles. Overflowing numbers, infinities and NaN all give null.
TEST(ParseYamlText, ResolvesScalarsByTheCoreSchema) {
  const std::vector<ScalarCase> cases = {
      {"", "null"},
      {"~", "null"},
      {"null", "null"},
      {"Null", "null"},
      {"NULL", "null"},
      {"nULL", R"("nULL")"},
      {"true", "true"},
      {"True", "true"},
      {"TRUE", "true"},
      {"false", "false"},
      {"FALSE", "false"},
      {"yes", R"("yes")"},
      {"on", R"("on")"},
      {"tRUE", R"("tRUE")"},
      {"0", "0"},
      {"-12", "-12"},
      {"+5", "5"},
      {"007", "7"},
      {"-0", "0"},
      {"0x1A", "26"},
      {"0xff", "255"},
      {"0o17", "15"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"0xFFFFFFFFFFFFFFFF", "18446744073709551615"},
      {"0x10000000000000000", "1.8446744073709552e19"},
      {"0o1777777777777777777777", "18446744073709551615"},
      {"0o2000000000000000000000", "1.8446744073709552e19"},
      {"1" + std::string(400, '0'), "null"},
      {"1.50", "1.5"},
      {"1e3", "1000.0"},
      {"1E-7", "1e-7"},
      {".5", "0.5"},
      {"+.5", "0.5"},
      {"-.5", "-0.5"},
      {"1.", "1.0"},
      {"-0.0", "-0.0"},
      {"3.25e+2", "325.0"},
      {"1e999", "null"},
      {"1e-999", "0.0"},
      {"-1e-999", "-0.0"},
      {".inf", "null"},
      {"-.Inf", "null"},
      {"+.INF", "null"},
      {".nan", "null"},
      {".NaN", "null"},
      {".NAN", "null"},
      {"'1'", R"("1")"},
      {"\"true\"", R"("true")"},
      {"'~'", R"("~")"},
      {"''", R"("")"},
      {"!!str 5", R"("5")"},
      {"!!str true", R"("true")"},
      {"! 5", R"("5")"},
      {"1_000", R"("1_000")"},
      {"0x", R"("0x")"},
      {"0xG", R"("0xG")"},
      {"0o8", R"("0o8")"},
      {"-0x1A", R"("-0x1A")"},
      {"1e", R"("1e")"},
      {".", R"(".")"},
      {"+", R"("+")"},
      {"inf", R"("inf")"},
      {"nan", R"("nan")"},
      {"12:30", R"("12:30")"},
      {"2001-12-14", R"("2001-12-14")"},
      {"hello world", R"("hello world")"},
      {"\"tab\\tand \\u00e9\"", "\"tab\\tand \xC3\xA9\""},
  };
  // Streaming the input labels which case failed.
  for (const auto& c : cases) {
    EXPECT_EQ(read("v: " + c.yaml), R"({"v":)" + c.json + "}") << c.yaml;
  }
}

// Keys are not resolved like values: 200, ~, true, 1.50 and 0x1A stay as their written text, while
// quoted keys lose their quotes.
TEST(ParseYamlText, KeysAreTheTextAsWritten) {
  EXPECT_EQ(read("200: ok\n~: a\ntrue: b\n1.50: c\n0x1A: d\n\"quoted\": e\n'': f\nnull: g\n"),
            R"({"":"f","0x1A":"d","1.50":"c","200":"ok","null":"g","quoted":"e","true":"b","~":"a"})");
  // A repeated key keeps the last value given for it.
  EXPECT_EQ(read("{a: 1, b: 2, a: 3}"), R"({"a":3,"b":2})");
  // An alias used as a key gives the anchored scalar's text; the space before the colon keeps it
  // apart from the alias name.
  EXPECT_EQ(read("k: &k name\n*k : v\n"), R"({"k":"name","name":"v"})");
  EXPECT_EQ(read("? complex\n: v\n"), R"({"complex":"v"})");
}

// An empty stream, a lone comment or a bare "---" gives null. Only the first document is read, so
// later content, even malformed, is ignored. A leading UTF-8 byte order mark is skipped.
TEST(ParseYamlText, ReadsDocumentShapes) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "null"},
      {"# only a comment\n", "null"},
      {"---\n", "null"},
      {"hello", R"("hello")"},
      {"- a\n- [1, {b: c}]\n- {}\n- []\n", R"(["a",[1,{"b":"c"}],{},[]])"},
      {"a: 1\n---\nb: 2\n", R"({"a":1})"},
      {"--- \na:\n  b:\n    - 1\n    - x: y\n...\n", R"({"a":{"b":[1,{"x":"y"}]}})"},
      {"text: |\n  line 1\n  line 2\nfolded: >\n  a\n  b\n",
       R"({"folded":"a b\n","text":"line 1\nline 2\n"})"},
      {"\xEF\xBB\xBF"
       "a: 1",
       R"({"a":1})"},
      {"a: 1\n--- x\n]]]", R"({"a":1})"},  // later documents are not read
  };
  for (const auto& [yaml, json] : cases) EXPECT_EQ(read(yaml), json) << yaml;
}

// Keys written in the mapping itself win over merged ones whatever their order, as in derived (b
// 3) and own_first (b 4). In a merge list, earlier entries win: multi takes b 20 from other, not 2
// from base. A quoted '<<' is an ordinary key, and the aliased 0x10 still resolves to 16.
TEST(ParseYamlText, ExpandsAnchorsAliasesAndMerges) {
  const std::string text =
      "base: &base\n"
      "  a: 1\n"
      "  b: 2\n"
      "other: &other\n"
      "  b: 20\n"
      "  c: 30\n"
      "derived:\n"
      "  <<: *base\n"
      "  b: 3\n"
      "own_first:\n"
      "  b: 4\n"
      "  <<: *base\n"
      "multi:\n"
      "  <<: [*other, *base]\n"
      "  d: 4\n"
      "inline:\n"
      "  <<: {z: 1}\n"
      "quoted:\n"
      "  '<<': *base\n"
      "alias: *base\n"
      "list: &list [1, 2]\n"
      "again: *list\n"
      "scalar: &s 0x10\n"
      "copy: *s\n";
  EXPECT_EQ(
      read(text),
      R"({"again":[1,2],"alias":{"a":1,"b":2},"base":{"a":1,"b":2},"copy":16,)"
      R"("derived":{"a":1,"b":3},"inline":{"z":1},"list":[1,2],"multi":{"a":1,"b":20,"c":30,"d":4},)"
      R"("other":{"b":20,"c":30},"own_first":{"a":1,"b":4},"quoted":{"<<":{"a":1,"b":2}},"scalar":16})");
}

// Positions are 1-based. In "a: *nope" the three characters "a: " put the alias at column 4, and
// in "a: &x [1, *x]" the inner '*' is the 11th character.
TEST(ParseYamlText, RejectsBadDocumentsWithPosition) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a: *nope", "error: unknown anchor 'nope' at line 1 column 4"},
      {"a: &x [1, *x]", "error: recursive alias 'x' at line 1 column 11"},
      {"? [a]\n: b", "error: a sequence cannot be a mapping key at line 1 column 3"},
      {"{{a: 1}: 2}", "error: a mapping cannot be a mapping key at line 1 column 2"},
      {"m: &m {a: 1}\n*m : 2", "error: a mapping or sequence cannot be a mapping key at line 2 column 1"},
      {"a:\n  <<: 5", "error: a merge key needs a mapping or a sequence of mappings at line 2 column 7"},
      {"a:\n  <<: [{b: 1}, 2]",
       "error: a merge key needs a mapping or a sequence of mappings at line 2 column 7"},
      {"a: b: c", "error: mapping values are not allowed in this context at line 1 column 5"},
      {"key: [1, 2",
       "error: did not find expected ',' or ']' at line 2 column 1 "
       "(while parsing a flow sequence at line 1 column 6)"},
      {"a:\n\t- b",
       "error: found character that cannot start any token at line 2 column 1 "
       "(while scanning for the next token at line 2 column 1)"},
      {"{\"a\": 1} trailing", "error: did not find expected <document start> at line 1 column 10"},
      {"a: 1\n...\nb: 2", "error: did not find expected <document start> at line 3 column 1"},
      {"a: \xFF", "error: invalid leading UTF-8 octet 0xFF at line 1 column 4"},
      {"a: &a 1\nb: *",
       "error: did not find expected alphabetic or numeric character at line 2 column 5 "
       "(while scanning an alias at line 2 column 4)"},
  };
  for (const auto& [yaml, message] : cases) EXPECT_EQ(read(yaml), message) << yaml;
}

// Every prefix of a document with anchors, merges, flow and block forms reads or fails cleanly.
TEST(ParseYamlText, SurvivesTruncation) {
  const std::string text =
      "base: &b {a: [1, 'x', \"y\\n\"], c: !!str 2}\n"
      "list:\n  - <<: *b\n    d: |\n      text\n  - &s plain\n  - ? *s\n    : [*b, {e: *s}]\n";
  // The full text must parse, so every failure in the loop comes from the cut.
  ASSERT_TRUE(parse_yaml_text(text).ok()) << parse_yaml_text(text).message();
  // cut runs from 0 through size inclusive, so the empty string and the whole text are both tried.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    auto result = parse_yaml_text(text.substr(0, cut));
    // A prefix that happens to parse is accepted with whatever value it gives; only failures are
    // checked.
    if (!result.ok()) {
      EXPECT_FALSE(result.message().empty());
    }
  }
}

// Builds levels anchored sequences, each holding fan_out aliases to the level below, so full
// expansion gives fan_out^levels leaf strings. For example, (3, 10) gives 1000 copies of "lol".
std::string billion_laughs(int levels, int fan_out) {
  std::string text = "l0: &l0 lol\n";
  for (int level = 1; level <= levels; ++level) {
    std::string name = "l" + std::to_string(level);
    text += name + ": &" + name + " [";
    for (int i = 0; i < fan_out; ++i) text += (i ? ", *l" : "*l") + std::to_string(level - 1);
    text += "]\n";
  }
  return text;
}

TEST(ParseYamlText, CapsAliasExpansion) {
  auto laughs = parse_yaml_text(billion_laughs(9, 10));  // 10^9 strings if expanded
  ASSERT_FALSE(laughs.ok());
  EXPECT_NE(laughs.message().find("anchors and aliases expand to more than 200000 nodes"), std::string::npos)
      << laughs.message();
  // Two-way fan-out over 40 levels (2^40 leaves) must also be rejected.
  EXPECT_FALSE(parse_yaml_text(billion_laughs(40, 2)).ok());

  // Moderate reuse stays within the budget.
  auto modest = parse_yaml_text(billion_laughs(3, 10));
  ASSERT_TRUE(modest.ok()) << modest.message();
  // l3 holds 10 aliases to l2; taking index 9 three times descends l3, l2, l1 to l0's "lol".
  EXPECT_EQ(modest->find("l3")->size(), 10u);
  EXPECT_EQ(compact(*modest->find("l3")->at(9)->at(9)->at(9)), R"("lol")");
}

// depth opening brackets and then depth closing ones, so the innermost level is an empty sequence.
std::string nested_flow(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// Each level is indented two more spaces; depth 2 gives "k:\n  k:\n    x\n".
std::string nested_block(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += std::string(i * 2, ' ') + "k:\n";
  text += std::string(depth * 2, ' ') + "x\n";
  return text;
}

TEST(ParseYamlText, LimitsNesting) {
  EXPECT_TRUE(parse_yaml_text(nested_flow(128)).ok());
  // The 129th '[' sits at column 129, where the limit is reported.
  EXPECT_EQ(read(nested_flow(129)), "error: nesting deeper than 128 levels at line 1 column 129");
  EXPECT_TRUE(parse_yaml_text(nested_block(128)).ok());
  EXPECT_FALSE(parse_yaml_text(nested_block(129)).ok());
  // A million unclosed brackets must fail.
  EXPECT_FALSE(parse_yaml_text(std::string(1'000'000, '[')).ok());

  // An alias counts with the depth of its contents where it is used.
  std::string deep_anchor =
      "a: &a " + nested_flow(100) + "\nb: " + std::string(27, '[') + "*a" + std::string(27, ']');
  EXPECT_TRUE(parse_yaml_text(deep_anchor).ok());
  std::string too_deep =
      "a: &a " + nested_flow(100) + "\nb: " + std::string(28, '[') + "*a" + std::string(28, ']');
  EXPECT_NE(read(too_deep).find("nesting deeper than 128 levels through alias 'a'"), std::string::npos);
}

// Reads a bundled OpenAPI YAML file and checks a few known fields: the version string and the two
// entries under paths.
TEST(ParseYamlText, ReadsShippedOpenApiDocument) {
  VT_READ_DOCUMENT(file, "v3.0-petstore-expanded.yaml", false);
  auto result = parse_yaml_text(*file.text);
  ASSERT_TRUE(result.ok()) << result.message();
  ASSERT_TRUE(result->is_object());
  ASSERT_NE(result->find("openapi"), nullptr);
  EXPECT_EQ(result->find("openapi")->as_string(), "3.0.0");
  ASSERT_NE(result->find("paths"), nullptr);
  EXPECT_EQ(result->find("paths")->size(), 2u);
}

}  // namespace
}  // namespace vt::yaml
