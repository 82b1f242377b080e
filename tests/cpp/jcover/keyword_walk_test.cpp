// The keyword walk: which pointers a schema yields, with which kind and polarity, after the
// valid-only propagation; plus the small pieces of text handling the walk is made of.
#include "jcover/keyword_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "entry_listing.h"
#include "jcover/internal/text.h"
#include "jcover/keyword_entries.h"
#include "test_support.h"

namespace vt::jcover {
namespace {

using jsonschema::Draft;

using test_support::parse_json;

// One schema text walked under one draft, with the listing the walk must produce. The listing's
// codes pair an entry kind letter (k keyword, n schema node, a array member, ex example, as the
// cases show) with a polarity digit, where 1 marks valid only. `expected` is sorted before the
// comparison, so the table may list entries in any order.
struct WalkCase {
  std::string name;
  Draft draft;
  std::string schema;
  Listing expected;
};

// gtest prints a failing parameter through this overload, so a failure shows the schema text
// instead of the struct's raw bytes.
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.schema; }

// Short names keep the rows of the table below narrow.
constexpr Draft d4 = Draft::draft4;
constexpr Draft d2020 = Draft::draft2020_12;

// Keywords that only annotate (description, title, "x-" names, examples) yield no entry, so a
// schema of them lists just its root node. The draft matters where "$ref" has siblings: draft 4
// walks only the reference and its target, while 2020-12 also lists "/minLength". A trivially true
// target raises its "$ref" to k1 and the root to n1; a trivially false one makes the "$ref" k2 but
// leaves the root n0.
std::vector<WalkCase> walk_cases() {
  return {
      {"true", d2020, "true", {{"", "n1"}}},
      {"empty object", d4, "{}", {{"", "n1"}}},
      {"false", d2020, "false", {{"", "n2"}}},
      {"annotations only",
       d4,
       R"({"description": "d", "title": "t", "x-kind": 1, "examples": [1]})",
       {{"", "n1"}}},
      {"empty enum is trivially false", d4, R"({"enum": []})", {{"/enum", "k0"}, {"", "n2"}}},
      {"enum members",
       d4,
       R"({"enum": ["a", 1]})",
       {{"/enum/0", "a1"}, {"/enum/1", "a1"}, {"/enum", "k0"}, {"", "n0"}}},
      {"type array",
       d4,
       R"({"type": ["string", "null"]})",
       {{"/type/0", "a1"}, {"/type/1", "a1"}, {"/type", "k0"}, {"", "n0"}}},
      {"all seven types",
       d2020,
       R"({"type": ["object", "null", "boolean", "integer", "number", "string", "array"]})",
       {{"/type/0", "a1"},
        {"/type/1", "a1"},
        {"/type/2", "a1"},
        {"/type/3", "a1"},
        {"/type/4", "a1"},
        {"/type/5", "a1"},
        {"/type/6", "a1"},
        {"/type", "k1"},
        {"", "n1"}}},
      {"type not an array", d4, R"({"type": "integer"})", {{"/type", "k0"}, {"", "n0"}}},
      {"required members",
       d4,
       R"({"required": ["a", "b"]})",
       {{"/required/0", "a0"}, {"/required/1", "a0"}, {"/required", "k0"}, {"", "n0"}}},
      {"escaped property name",
       d2020,
       R"({"properties": {"a/b~c": {"type": "string"}}})",
       {{"/properties/a~1b~0c/type", "k0"},
        {"/properties/a~1b~0c", "n0"},
        {"/properties", "k0"},
        {"", "n0"}}},
      {"worked example",
       d4,
       R"({"type": "object", "properties": {"a": {"minLength": 0}}})",
       {{"/properties/a/minLength", "k1"},
        {"/properties/a", "n1"},
        {"/properties", "k1"},
        {"/type", "k0"},
        {"", "n0"}}},
      {"draft 4 reference hides its siblings",
       d4,
       R"({"$ref": "#/definitions/A", "description": "d", "minLength": 1, "definitions": {"A": {"type": "string"}}})",
       {{"/$ref", "k0"}, {"/definitions/A/type", "k0"}, {"/definitions/A", "n0"}, {"", "n0"}}},
      {"2020-12 reference keeps its siblings",
       d2020,
       R"({"$ref": "#/definitions/A", "description": "d", "minLength": 1, "definitions": {"A": {"type": "string"}}})",
       {{"/$ref", "k0"},
        {"/definitions/A/type", "k0"},
        {"/definitions/A", "n0"},
        {"/minLength", "k0"},
        {"", "n0"}}},
      {"shared target walked once",
       d4,
       R"({"properties": {"a": {"$ref": "#/definitions/T"}, "b": {"$ref": "#/definitions/T"}},
           "definitions": {"T": {"minimum": 1}}})",
       {{"/properties/a/$ref", "k0"},
        {"/properties/a", "n0"},
        {"/properties/b/$ref", "k0"},
        {"/properties/b", "n0"},
        {"/definitions/T/minimum", "k0"},
        {"/definitions/T", "n0"},
        {"/properties", "k0"},
        {"", "n0"}}},
      {"self-referencing target",
       d4,
       R"({"$ref": "#/definitions/N", "definitions": {"N": {"properties": {"next": {"$ref": "#/definitions/N"}}}}})",
       {{"/$ref", "k0"},
        {"/definitions/N/properties/next/$ref", "k0"},
        {"/definitions/N/properties/next", "n0"},
        {"/definitions/N/properties", "k0"},
        {"/definitions/N", "n0"},
        {"", "n0"}}},
      {"percent-encoded reference",
       d4,
       R"({"$ref": "#/definitions/A%20B", "definitions": {"A B": {"minimum": 1}}})",
       {{"/$ref", "k0"}, {"/definitions/A B/minimum", "k0"}, {"/definitions/A B", "n0"}, {"", "n0"}}},
      {"reference to a trivially true target",
       d4,
       R"({"$ref": "#/definitions/T", "definitions": {"T": true}})",
       {{"/$ref", "k1"}, {"/definitions/T", "n1"}, {"", "n1"}}},
      {"reference to a trivially false target",
       d4,
       R"({"$ref": "#/definitions/F", "definitions": {"F": false}})",
       {{"/$ref", "k2"}, {"/definitions/F", "n2"}, {"", "n0"}}},
      {"non-string reference", d4, R"({"$ref": 5})", {{"/$ref", "k0"}, {"", "n0"}}},
      {"additionalProperties false",
       d4,
       R"({"additionalProperties": false})",
       {{"/additionalProperties", "n2"}, {"", "n0"}}},
      {"additionalProperties true",
       d4,
       R"({"additionalProperties": true})",
       {{"/additionalProperties", "k1"}, {"", "n1"}}},
      {"additionalProperties of annotations",
       d4,
       R"({"additionalProperties": {"description": "any"}})",
       {{"/additionalProperties", "n1"}, {"", "n1"}}},
      {"additionalItems constrained",
       d4,
       R"({"additionalItems": {"type": "string"}})",
       {{"/additionalItems/type", "k0"}, {"/additionalItems", "n0"}, {"", "n0"}}},
      {"not of an empty schema", d4, R"({"not": {}})", {{"/not", "k2"}, {"", "n2"}}},
      {"not true", d2020, R"({"not": true})", {{"/not", "k2"}, {"", "n2"}}},
      {"not of a constraint",
       d4,
       R"({"not": {"type": "string"}})",
       {{"/not/type", "k0"}, {"/not", "n0"}, {"", "n0"}}},
      {"allOf with one member",
       d4,
       R"({"allOf": [{"type": "string"}]})",
       {{"/allOf/0/type", "k0"}, {"/allOf/0", "n0"}, {"/allOf", "k1"}, {"", "n0"}}},
      {"allOf with two members",
       d4,
       R"({"allOf": [{"type": "string"}, {"minLength": 2}]})",
       {{"/allOf/0/type", "k0"},
        {"/allOf/0", "n0"},
        {"/allOf/1/minLength", "k0"},
        {"/allOf/1", "n0"},
        {"/allOf", "k0"},
        {"", "n0"}}},
      {"anyOf with a trivially true member",
       d4,
       R"({"anyOf": [{"type": "string"}, {}]})",
       {{"/anyOf/0/type", "k0"}, {"/anyOf/0", "n0"}, {"/anyOf/1", "n1"}, {"/anyOf", "k1"}, {"", "n1"}}},
      {"oneOf never valid only",
       d4,
       R"({"oneOf": [{}, {"type": "string"}]})",
       {{"/oneOf/0", "n1"}, {"/oneOf/1/type", "k0"}, {"/oneOf/1", "n0"}, {"/oneOf", "k0"}, {"", "n0"}}},
      {"combinator not an array", d4, R"({"anyOf": {}})", {{"/anyOf", "k0"}, {"", "n0"}}},
      {"zero bounds",
       d4,
       R"({"minItems": 0, "minLength": 0.0, "minProperties": 1})",
       {{"/minItems", "k1"}, {"/minLength", "k0"}, {"/minProperties", "k0"}, {"", "n0"}}},
      {"boolean flags",
       d4,
       R"({"uniqueItems": false, "exclusiveMaximum": true, "exclusiveMinimum": false})",
       {{"/uniqueItems", "k1"}, {"/exclusiveMaximum", "k0"}, {"/exclusiveMinimum", "k1"}, {"", "n0"}}},
      {"nullable true alone", d4, R"({"nullable": true})", {{"/nullable", "k1"}, {"", "n1"}}},
      {"nullable with a type",
       d4,
       R"({"x-nullable": false, "type": "string"})",
       {{"/x-nullable", "k0"}, {"/type", "k0"}, {"", "n0"}}},
      {"format",
       d4,
       R"({"properties": {"a": {"format": "binary"}, "b": {"format": "uuid"}}})",
       {{"/properties/a/format", "k1"},
        {"/properties/a", "n1"},
        {"/properties/b/format", "k0"},
        {"/properties/b", "n0"},
        {"/properties", "k0"},
        {"", "n0"}}},
      {"patterns",
       d4,
       R"({"properties": {"a": {"pattern": ".*"}, "b": {"pattern": "a^b"}, "c": {"pattern": 5}}})",
       {{"/properties/a/pattern", "k1"},
        {"/properties/a", "n1"},
        {"/properties/b/pattern", "k2"},
        {"/properties/b", "n0"},
        {"/properties/c/pattern", "k0"},
        {"/properties/c", "n0"},
        {"/properties", "k0"},
        {"", "n0"}}},
      {"example in a property, examples ignored",
       d4,
       R"({"properties": {"a": {"example": 1, "examples": [2], "default": 3}}})",
       {{"/properties/a/example", "ex"},
        {"/properties/a/default", "ex"},
        {"/properties/a", "n1"},
        {"/properties", "k1"},
        {"", "n1"}}},
      {"items array and prefixItems not an array",
       d2020,
       R"({"items": [{"type": "string"}], "prefixItems": 5})",
       {{"/items/0/type", "k0"}, {"/items/0", "n0"}, {"/items", "k0"}, {"/prefixItems", "k0"}, {"", "n0"}}},
      {"items schema",
       d2020,
       R"({"items": {"type": "string"}})",
       {{"/items/type", "k0"}, {"/items", "n0"}, {"", "n0"}}},
      {"dependencies of both kinds",
       d4,
       R"({"dependencies": {"a": ["b", 1], "c": {"required": ["d"]}}})",
       {{"/dependencies/a/0", "a0"},
        {"/dependencies/a/1", "a0"},
        {"/dependencies/a", "a0"},
        {"/dependencies/c/required/0", "a0"},
        {"/dependencies/c/required", "k0"},
        {"/dependencies/c", "n0"},
        {"/dependencies", "k0"},
        {"", "n0"}}},
      {"empty dependencies",
       d2020,
       R"({"dependentRequired": {}})",
       {{"/dependentRequired", "k0"}, {"", "n0"}}},
      {"conditionals and property names",
       d2020,
       R"({"if": {"type": "string"}, "then": {"minLength": 1}, "propertyNames": {"maxLength": 3}, "contains": {}})",
       {{"/if/type", "k0"},
        {"/if", "n0"},
        {"/then/minLength", "k0"},
        {"/then", "n0"},
        {"/propertyNames/maxLength", "k0"},
        {"/propertyNames", "n0"},
        {"/contains", "n1"},
        {"", "n0"}}},
      {"dynamic reference keyword",
       d2020,
       R"({"$dynamicRef": "#meta", "const": 1})",
       {{"/$dynamicRef", "k0"}, {"/const", "k0"}, {"", "n0"}}},
  };
}

// An empty fixture: TestWithParam supplies GetParam for each row of walk_cases.
class KeywordWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(KeywordWalk, Entries) {
  const WalkCase& c = GetParam();
  json::Value schema = parse_json(c.schema);
  KeywordEntries entries;
  // fill_keyword_map returns an error only when the walk stops; no value means every entry was
  // filled.
  ASSERT_FALSE(fill_keyword_map(schema, c.draft, entries).has_value());
  // Both sides go through listing/sorted, so only the set of pointers and their codes must agree,
  // not the walk's order.
  EXPECT_EQ(listing(entries), sorted(c.expected));
  // The walk hands each entry its depth as it goes (escaped keys, reference targets, the root).
  std::size_t at = 0;
  // `at` counts entries in iteration order, which is the index depth_at reads. Depth is the number
  // of "/" in the stored pointer, escapes included: "/properties/a~1b~0c/type" has depth 3 because
  // "~1" stands in for the slash of "a/b~c".
  for (const auto& [pointer, entry] : entries)
    EXPECT_EQ(entries.depth_at(at++), internal::slash_count(pointer)) << pointer;
}

// gtest test names may hold only letters, digits and underscores, so every other character of the
// case name becomes "_". For example, "draft 4 reference hides its siblings" becomes
// "draft_4_reference_hides_its_siblings". Two case names that map to the same text would clash.
INSTANTIATE_TEST_SUITE_P(Schemas, KeywordWalk, testing::ValuesIn(walk_cases()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    // std::isalnum takes an unsigned char value; passing a negative char directly is undefined
    // behaviour.
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// Entries already present keep their polarity and counters: the walk fills around them rather than
// resetting them.
TEST(KeywordWalkOrder, EntriesPlacedBeforeTheWalkSurvive) {
  json::Value schema = parse_json(R"({"type": "string"})");
  KeywordEntries entries;
  // Without this, "/type" of a single name walks as k0 (see "type not an array"); polarity 1 here
  // must survive the walk.
  mark_entry(entries, "/type", EntryKind::keyword, 1);
  // operator[] reaches the entry just marked, so the counter set here belongs to "/type".
  entries["/type"].valid = 3;
  ASSERT_FALSE(fill_keyword_map(schema, d4, entries).has_value());
  EXPECT_EQ(entries.at("/type").polarity, 1);
  EXPECT_EQ(entries.at("/type").valid, 3u);
  // The root's only keyword below it is valid only, so the root node is raised.
  EXPECT_EQ(code(entries.at("")), "n1");
}

// Each schema holds a reference the walk cannot resolve within the document; the walk must return
// the message instead of listing entries.
TEST(KeywordWalkOrder, ReferencesNotHydratedStopTheWalk) {
  struct Case {
    std::string schema;
    std::string message;
  };
  // The percent-decoded pointer is named in the message ("/a b"), a "%FF" escape fails on its
  // encoding before any lookup, and a reference into another document is quoted whole.
  for (const Case& c : std::vector<Case>{
           {R"({"$ref": "#/definitions/Missing"})", "Failed to resolve /definitions/Missing"},
           {R"({"$ref": "#/a%20b"})", "Failed to resolve /a b"},
           {R"({"$ref": "#/a%FF"})", "Invalid percent encoding"},
           {R"({"properties": {"x": {"$ref": "other.json#/x"}}})", "Failed to resolve other.json#/x"},
       }) {
    json::Value schema = parse_json(c.schema);
    KeywordEntries entries;
    auto error = fill_keyword_map(schema, d2020, entries);
    ASSERT_TRUE(error.has_value()) << c.schema;
    EXPECT_EQ(error->message, c.message);
  }
}

// With 5000 links, a walker that recurses into each target before returning would need a call
// stack 5000 frames deep.
TEST(KeywordWalkOrder, LongReferenceChainsDoNotRecurse) {
  // Each definition refers to the next: a walker recursing into every target would go as deep
  // as the chain is long.
  constexpr std::size_t kLength = 5000;
  // D0 to D4998 each hold only a "$ref" to the next definition; D4999 holds `"type": "string"`.
  json::Object definitions;
  for (std::size_t i = 0; i < kLength; ++i) {
    json::Object def;
    if (i + 1 < kLength)
      def.emplace_back("$ref", json::Value::string("#/definitions/D" + std::to_string(i + 1)));
    else
      def.emplace_back("type", json::Value::string("string"));
    definitions.emplace_back("D" + std::to_string(i), json::Value::object(std::move(def)));
  }
  // The root enters the chain at D0, so every definition is reached only by following references.
  json::Value schema = json::Value::object({{"$ref", json::Value::string("#/definitions/D0")},
                                            {"definitions", json::Value::object(std::move(definitions))}});
  KeywordEntries entries;
  ASSERT_FALSE(fill_keyword_map(schema, d4, entries).has_value());
  // Per definition its node and its "$ref" (or "type"), plus the root's node and "$ref".
  EXPECT_EQ(entries.size(), 2 * kLength + 2);
  // The last link's constraint keeps polarity 0, which shows the walk reached the end of the
  // chain.
  EXPECT_EQ(code(entries.at("/definitions/D4999/type")), "k0");
  EXPECT_EQ(code(entries.at("/definitions/D0/$ref")), "k0");
}

// With 60 levels there are 2^60 distinct paths from D0 to D60. Only a verdict that remembers each
// definition's result can finish.
TEST(KeywordWalkOrder, SharedDefinitionLatticesStayCheap) {
  // Every definition refers twice to the next one: the paths through the lattice double at each
  // level, and a reference-following verdict must not try them all.
  constexpr int kLevels = 60;
  json::Object definitions;
  for (int i = 0; i < kLevels; ++i) {
    json::Value next = json::Value::string("#/definitions/D" + std::to_string(i + 1));
    definitions.emplace_back(
        "D" + std::to_string(i),
        json::Value::object(
            {{"properties", json::Value::object({{"a", json::Value::object({{"$ref", next}})},
                                                 {"b", json::Value::object({{"$ref", next}})}})}}));
  }
  // D60 is an empty object, so it is trivially true. That verdict climbs every level: each D_i
  // holds only references to a valid-only target.
  definitions.emplace_back("D" + std::to_string(kLevels), json::Value::object());
  json::Value schema = json::Value::object({{"$ref", json::Value::string("#/definitions/D0")},
                                            {"definitions", json::Value::object(std::move(definitions))}});
  KeywordEntries entries;
  ASSERT_FALSE(fill_keyword_map(schema, d4, entries).has_value());
  // Each definition is judged once per verdict, so every level is judged exactly.
  EXPECT_EQ(code(entries.at("/definitions/D" + std::to_string(kLevels - 1) + "/properties/a/$ref")), "k1");
  EXPECT_EQ(code(entries.at("/$ref")), "k1");
}

// Pointer depths are counted eight bytes at a time: every length and position, next to bytes
// one bit away from "/" and bytes with the top bit set, counts as byte by byte.
TEST(KeywordWalkText, SlashCountAgreesWithCountingEachByte) {
  // The fixed seed makes every run draw the same strings, so a failure can be reproduced.
  std::mt19937 random(7);
  // '\0' is appended after the constructor, because the char* constructor stops at the first NUL;
  // appending it keeps NUL in the alphabet.
  const std::string alphabet = std::string("/.0o\xAF\xFF\x2E\x6F\x0F~a") + '\0';
  // Lengths 0 to 40 cover strings shorter than one 8-byte block, several whole blocks, and every
  // tail size from 0 to 7.
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 50; ++round) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
      EXPECT_EQ(internal::slash_count(text),
                static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')))
          << testing::PrintToString(text);
    }
  }
  // Eight full blocks of nothing but slashes, with no tail: each block must contribute all 8 of
  // its slashes.
  EXPECT_EQ(internal::slash_count(std::string(64, '/')), 64u);
}

// A reference's text after its leading "#"s, percent-decoded where it holds escapes; nothing
// when the text, decoded or not, is not UTF-8.
TEST(KeywordWalkText, ReferencePointersDecode) {
  // Every leading '#' is dropped ("##/x" gives "/x"), and "" and "#" both give the empty pointer.
  // "%ZZ" is not an escape and stays as written. "%C3%A9" decodes to the same bytes as the literal
  // "\xc3\xa9". A raw or decoded lone "\xff" is not UTF-8, so it yields no pointer.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"#/definitions/A", "/definitions/A"},
      {"#/definitions/a%20b", "/definitions/a b"},
      {"##/x", "/x"},
      {"#", ""},
      {"", ""},
      {"#/a%ZZ", "/a%ZZ"},
      {"#/caf\xc3\xa9", "/caf\xc3\xa9"},
      {"#/caf%C3%A9", "/caf\xc3\xa9"},
      {"#/\xff", std::nullopt},
      {"#/%FF", std::nullopt},
  };
  for (const auto& [ref, expected] : cases) {
    // The pointer expected, viewing the reference itself wherever nothing was decoded.
    std::string decoded;
    // `decoded` is the buffer ref_pointer_view may write into. The returned view points either
    // into that buffer or into `ref` itself, so both must outlive the view.
    const std::optional<std::string_view> view = internal::ref_pointer_view(ref, decoded);
    ASSERT_EQ(view.has_value(), expected.has_value()) << ref;
    if (!view) continue;
    EXPECT_EQ(*view, *expected) << ref;
    // Any '%' sends the text through `decoded`, even "#/a%ZZ", whose decoded text equals the
    // original.
    const bool percent = ref.find('%') != std::string::npos;
    // An empty view's data pointer is not checked, since it need not point into either buffer.
    if (view->empty()) continue;
    EXPECT_EQ(view->data() == decoded.data(), percent) << ref;
    if (!percent) {
      // Without escapes, the view is the tail of the reference after its '#'s. For "##/x", the
      // size is 4 and the view size is 2, so the view must start at offset 2.
      EXPECT_EQ(view->data(), ref.data() + (ref.size() - view->size())) << ref;
    }
  }
}

}  // namespace
}  // namespace vt::jcover
