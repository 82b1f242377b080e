/*
 * Checks serialize_with_coverage, which pretty-prints a schema one value per line and attaches to
 * each line a copy of the map entry whose pointer names the value shown. Helpers tag each entry's
 * valid counter with a number and render lines as "text #tag", so an expected line shows which
 * pointer it matched. Cases cover indentation, commas, pointer escapes and kept number text; which
 * examples, annotations and extension members are hidden; minimal string escaping; copy semantics
 * of entries; and sharing of static bracket text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "jcover/annotated_printer.h"
#include "json/reader.h"

using namespace vt;
using jcover::AnnotatedLine;
using jcover::EntryKind;
using jcover::KeywordEntries;
using jcover::KeywordEntry;
using jcover::KeywordMap;

namespace {

json::Value parse(const std::string& text) {
  auto value = json::parse_json_text(text);
  EXPECT_TRUE(value.ok()) << text;
  // A parse failure is recorded without stopping the test, and a default value is returned so the
  // comparison still runs and fails visibly.
  return value.ok() ? std::move(value).value() : json::Value();
}

// Each entry's valid counter carries a tag, so a line shows which pointer it was matched with.
KeywordMap tagged_map(std::vector<std::pair<std::string, std::uint64_t>> tags,
                      std::vector<std::string> example_pointers = {}) {
  KeywordEntries entries;
  for (auto& [pointer, tag] : tags) {
    KeywordEntry entry;
    entry.valid = tag;
    entries.emplace(pointer, entry);
  }
  // Example entries carry no tag; their kind alone decides which values the printer hides.
  for (auto& pointer : example_pointers) {
    KeywordEntry entry;
    entry.kind = EntryKind::example;
    entries.emplace(pointer, entry);
  }
  return KeywordMap(entries);
}

// "text" for a line without entry, "text #tag" with one.
std::vector<std::string> rendered(const std::vector<AnnotatedLine>& lines) {
  std::vector<std::string> out;
  for (const AnnotatedLine& line : lines) {
    std::string text(line.view());
    // Lines without a matched entry render bare.
    if (line.entry) text += " #" + std::to_string(line.entry->valid);
    out.push_back(text);
  }
  return out;
}

std::vector<std::string> print(const std::string& schema, const KeywordMap& map) {
  return rendered(jcover::serialize_with_coverage(parse(schema), map));
}

using Lines = std::vector<std::string>;

}  // namespace

// Opening and closing lines of a container carry the same entry; an array element absent from the
// map, like "/required/0", gets none.
TEST(SerializeWithCoverage, MatchesEveryLineWithThePointerOfWhatItShows) {
  struct Case {
    std::string name;
    std::string schema;
    KeywordMap map;
    Lines expected;
  };
  std::vector<Case> cases = {
      {"boolean schema", "true", tagged_map({{"", 1}}), {"true #1"}},
      {"empty schema", "{}", tagged_map({{"", 1}}), {"{} #1"}},
      {"one member",
       R"({"type": "string"})",
       tagged_map({{"", 1}, {"/type", 2}}),
       {"{ #1", R"(  "type": "string" #2)", "} #1"}},
      {"nested object and array",
       R"({"properties": {"a": {"type": "integer"}}, "required": ["a", "b"]})",
       tagged_map({{"", 1},
                   {"/properties", 2},
                   {"/properties/a", 3},
                   {"/properties/a/type", 4},
                   {"/required", 5},
                   {"/required/1", 6}}),
       {"{ #1", R"(  "properties": { #2)", R"(    "a": { #3)", R"(      "type": "integer" #4)", "    } #3",
        "  }, #2", R"(  "required": [ #5)", R"(    "a",)", R"(    "b" #6)", "  ] #5", "} #1"}},
      {"objects as array elements",
       R"({"allOf": [{"minimum": 1}, {"maximum": 2}]})",
       tagged_map({{"/allOf/0", 1}, {"/allOf/1", 2}, {"/allOf/1/maximum", 3}}),
       {"{", R"(  "allOf": [)", "    { #1", R"(      "minimum": 1)", "    }, #1", "    { #2",
        R"(      "maximum": 2 #3)", "    } #2", "  ]", "}"}},
      {"empty containers stay on one line",
       R"({"enum": [], "items": {}})",
       tagged_map({{"/enum", 1}}),
       {"{", R"(  "enum": [], #1)", R"(  "items": {})", "}"}},
      {"numbers keep their text",
       R"({"maximum": 1.0, "minimum": -0, "multipleOf": 1e3})",
       tagged_map({}),
       {"{", R"(  "maximum": 1.0,)", R"(  "minimum": -0,)", R"(  "multipleOf": 1e3)", "}"}},
      {"pointer escapes in member names",
       R"({"properties": {"a/b": {}, "c~d": {}}})",
       tagged_map({{"/properties/a~1b", 1}, {"/properties/c~0d", 2}}),
       {"{", R"(  "properties": {)", R"(    "a/b": {}, #1)", R"(    "c~d": {} #2)", "  }", "}"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(print(c.schema, c.map), c.expected) << c.name;
  }
}

// Hidden members drop their own lines while their neighbours keep commas and indentation; names
// under "properties" are data, not keywords, so they stay.
TEST(SerializeWithCoverage, LeavesOutExamplesAnnotationsAndExtensions) {
  struct Case {
    std::string name;
    std::string schema;
    KeywordMap map;
    Lines expected;
  };
  std::vector<Case> cases = {
      {"example value with its entry",
       R"({"example": {"a": [1, 2]}, "type": "object"})",
       tagged_map({{"", 1}, {"/type", 2}}, {"/example"}),
       {"{ #1", R"(  "type": "object" #2)", "} #1"}},
      {"the line before a hidden member keeps its comma",
       R"({"format": "date", "title": "Day"})",
       tagged_map({}),
       {"{", R"(  "format": "date",)", "}"}},
      {"example entry at the root hides everything",
       R"({"type": "string"})",
       tagged_map({{"/type", 1}}, {""}),
       {}},
      {"default inside a property",
       R"({"properties": {"a": {"default": [1], "type": "array"}}})",
       tagged_map({}, {"/properties/a/default"}),
       {"{", R"(  "properties": {)", R"(    "a": {)", R"(      "type": "array")", "    }", "  }", "}"}},
      {"x- member directly in the schema",
       R"({"type": "string", "x-meta": {"a": [1]}})",
       tagged_map({}),
       {"{", R"(  "type": "string",)", "}"}},
      {"x- property stays",
       R"({"properties": {"x-id": {"type": "string"}}})",
       tagged_map({}),
       {"{", R"(  "properties": {)", R"(    "x-id": {)", R"(      "type": "string")", "    }", "  }", "}"}},
      {"x-nullable stays", R"({"x-nullable": true})", tagged_map({}), {"{", R"(  "x-nullable": true)", "}"}},
      {"discriminator with its value",
       R"({"discriminator": {"propertyName": "kind"}, "oneOf": []})",
       tagged_map({}),
       {"{", R"(  "oneOf": [])", "}"}},
      {"discriminator as a property name stays",
       R"({"properties": {"discriminator": {}}})",
       tagged_map({}),
       {"{", R"(  "properties": {)", R"(    "discriminator": {})", "  }", "}"}},
      {"examples array",
       R"({"examples": ["a", "b"], "type": "string"})",
       tagged_map({}),
       {"{", R"(  "type": "string")", "}"}},
      {"examples object keeps its inner lines",
       R"({"examples": {"one": 1}})",
       tagged_map({}),
       {"{", R"(    "one": 1)", "}"}},
      {"property named title",
       R"({"properties": {"title": {"type": "string"}}})",
       tagged_map({{"/properties/title/type", 1}}),
       {"{", R"(  "properties": {)", R"(      "type": "string" #1)", "  }", "}"}},
      {"annotation with an entry stays",
       R"({"description": "d"})",
       tagged_map({{"/description", 7}}),
       {"{", R"(  "description": "d" #7)", "}"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(print(c.schema, c.map), c.expected) << c.name;
  }
}

TEST(SerializeWithCoverage, EscapesStringsMinimally) {
  // Holds a tab, a control byte, a quote, a backslash, a slash, DEL and two non-ASCII bytes.
  json::Value schema = json::Value::object({{"const", json::Value::string("a\tb\x01\"\\/\x7f\xc3\xa9")}});
  auto lines = rendered(jcover::serialize_with_coverage(schema, KeywordMap{}));
  ASSERT_EQ(lines.size(), 3u);
  // Only tab, the control byte, quote and backslash are escaped; slash, DEL and the non-ASCII
  // bytes pass through raw.
  EXPECT_EQ(lines[1], "  \"const\": \"a\\tb\\u0001\\\"\\\\/\x7f\xc3\xa9\"");
}

TEST(SerializeWithCoverage, EntriesAreCopiesOfTheMapAtPrintTime) {
  KeywordEntries entries;
  // Fields set in order: valid 3, invalid 4, two zeros, kind alternative and polarity 2, matching
  // the checks below.
  entries["/type"] = KeywordEntry{3, 4, 0, 0.0, EntryKind::alternative, 2};
  KeywordMap map(entries);
  auto lines = jcover::serialize_with_coverage(parse(R"({"type": "string"})"), map);
  // Changing the map after printing must leave the printed line at valid 3, since lines hold
  // copies.
  map.counters(map.find("/type")).valid = 99;
  ASSERT_EQ(lines.size(), 3u);
  ASSERT_TRUE(lines[1].entry.has_value());
  EXPECT_EQ(lines[1].entry->valid, 3u);
  EXPECT_EQ(lines[1].entry->invalid, 4u);
  EXPECT_EQ(lines[1].entry->kind, EntryKind::alternative);
  EXPECT_EQ(lines[1].entry->polarity, 2);
}

TEST(SerializeWithCoverage, BracketLinesShareStaticTextUpToDeepNesting) {
  // 65 nested arrays: the innermost bracket lines are indented by 130 spaces.
  std::string schema;
  for (int i = 0; i < 65; ++i) schema += "[";
  schema += "1";
  for (int i = 0; i < 65; ++i) schema += "]";
  auto lines = jcover::serialize_with_coverage(parse(schema), KeywordMap{});
  ASSERT_EQ(lines.size(), 131u);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t depth = i <= 65 ? i : 130 - i;
    const std::string expected = std::string(depth * 2, ' ') + (i < 65 ? "[" : i == 65 ? "1" : "]");
    EXPECT_EQ(lines[i].view(), expected) << i;
    const bool bracket = i != 65;
    // Every bracket line sits at depth 64 or less and shares its text; only the scalar line at
    // depth 65 owns its text.
    EXPECT_EQ(lines[i].text.is_shared(), bracket && depth <= 64) << i;
  }
}

TEST(SerializeWithCoverage, CommaBracketLinesAreShared) {
  auto lines = jcover::serialize_with_coverage(parse(R"([{"a": 1}, [2]])"), KeywordMap{});
  ASSERT_EQ(rendered(lines), (Lines{"[", "  {", R"(    "a": 1)", "  },", "  [", "    2", "  ]", "]"}));
  // Bracket lines with a trailing comma, like "  },", are shared too, while the member line at
  // index 2 owns its text.
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) EXPECT_TRUE(lines[i].text.is_shared()) << i;
  EXPECT_FALSE(lines[2].text.is_shared());
}
