// The keyword walk: which pointers a schema yields, with which kind and polarity, after the
// valid-only propagation; plus the small pieces the walk is made of.
#include "jcover/keyword_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "jcover/internal/text.h"
#include "jcover/keyword_map.h"
#include "json/pointer.h"
#include "test_support.h"

namespace vt::jcover {
namespace {

using jsonschema::Draft;

using test_support::parse_json;

// "k0".."k2" keyword, "a0".."a2" alternative, "ex" example, "n0".."n2" schema node.
std::string code(const KeywordEntry& e) {
  switch (e.kind) {
    case EntryKind::keyword: return "k" + std::to_string(e.polarity);
    case EntryKind::alternative: return "a" + std::to_string(e.polarity);
    case EntryKind::example: return "ex";
    case EntryKind::schema_node: return "n" + std::to_string(e.polarity);
    case EntryKind::untraceable: return "u" + std::to_string(e.polarity);
  }
  return "?";
}

using Listing = std::vector<std::pair<std::string, std::string>>;

Listing listing(const KeywordEntries& entries) {
  Listing out;
  for (const auto& [pointer, e] : entries) out.emplace_back(pointer, code(e));
  std::sort(out.begin(), out.end());
  return out;
}

Listing sorted(Listing l) {
  std::sort(l.begin(), l.end());
  return l;
}

struct WalkCase {
  std::string name;
  Draft draft;
  std::string schema;
  Listing expected;
};

void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.schema; }

constexpr Draft d4 = Draft::draft4;
constexpr Draft d2020 = Draft::draft2020_12;

std::vector<WalkCase> walk_cases() {
  return {
      {"true", d2020, "true", {{"", "n1"}}},
      {"empty object", d4, "{}", {{"", "n1"}}},
      {"false", d2020, "false", {{"", "n2"}}},
      {"annotations only", d4, R"({"description": "d", "title": "t", "x-kind": 1, "examples": [1]})", {{"", "n1"}}},
      {"empty enum is trivially false", d4, R"({"enum": []})", {{"/enum", "k0"}, {"", "n2"}}},
      {"enum members", d4, R"({"enum": ["a", 1]})", {{"/enum/0", "a1"}, {"/enum/1", "a1"}, {"/enum", "k0"}, {"", "n0"}}},
      {"type array", d4, R"({"type": ["string", "null"]})",
       {{"/type/0", "a1"}, {"/type/1", "a1"}, {"/type", "k0"}, {"", "n0"}}},
      {"all seven types", d2020,
       R"({"type": ["object", "null", "boolean", "integer", "number", "string", "array"]})",
       {{"/type/0", "a1"}, {"/type/1", "a1"}, {"/type/2", "a1"}, {"/type/3", "a1"}, {"/type/4", "a1"},
        {"/type/5", "a1"}, {"/type/6", "a1"}, {"/type", "k1"}, {"", "n1"}}},
      {"type not an array", d4, R"({"type": "integer"})", {{"/type", "k0"}, {"", "n0"}}},
      {"required members", d4, R"({"required": ["a", "b"]})",
       {{"/required/0", "a0"}, {"/required/1", "a0"}, {"/required", "k0"}, {"", "n0"}}},
      {"escaped property name", d2020, R"({"properties": {"a/b~c": {"type": "string"}}})",
       {{"/properties/a~1b~0c/type", "k0"}, {"/properties/a~1b~0c", "n0"}, {"/properties", "k0"}, {"", "n0"}}},
      {"worked example", d4, R"({"type": "object", "properties": {"a": {"minLength": 0}}})",
       {{"/properties/a/minLength", "k1"}, {"/properties/a", "n1"}, {"/properties", "k1"}, {"/type", "k0"}, {"", "n0"}}},
      {"draft 4 reference hides its siblings", d4,
       R"({"$ref": "#/definitions/A", "description": "d", "minLength": 1, "definitions": {"A": {"type": "string"}}})",
       {{"/$ref", "k0"}, {"/definitions/A/type", "k0"}, {"/definitions/A", "n0"}, {"", "n0"}}},
      {"2020-12 reference keeps its siblings", d2020,
       R"({"$ref": "#/definitions/A", "description": "d", "minLength": 1, "definitions": {"A": {"type": "string"}}})",
       {{"/$ref", "k0"}, {"/definitions/A/type", "k0"}, {"/definitions/A", "n0"}, {"/minLength", "k0"}, {"", "n0"}}},
      {"shared target walked once", d4,
       R"({"properties": {"a": {"$ref": "#/definitions/T"}, "b": {"$ref": "#/definitions/T"}},
           "definitions": {"T": {"minimum": 1}}})",
       {{"/properties/a/$ref", "k0"}, {"/properties/a", "n0"}, {"/properties/b/$ref", "k0"}, {"/properties/b", "n0"},
        {"/definitions/T/minimum", "k0"}, {"/definitions/T", "n0"}, {"/properties", "k0"}, {"", "n0"}}},
      {"self-referencing target", d4,
       R"({"$ref": "#/definitions/N", "definitions": {"N": {"properties": {"next": {"$ref": "#/definitions/N"}}}}})",
       {{"/$ref", "k0"}, {"/definitions/N/properties/next/$ref", "k0"}, {"/definitions/N/properties/next", "n0"},
        {"/definitions/N/properties", "k0"}, {"/definitions/N", "n0"}, {"", "n0"}}},
      {"percent-encoded reference", d4, R"({"$ref": "#/definitions/A%20B", "definitions": {"A B": {"minimum": 1}}})",
       {{"/$ref", "k0"}, {"/definitions/A B/minimum", "k0"}, {"/definitions/A B", "n0"}, {"", "n0"}}},
      {"reference to a trivially true target", d4, R"({"$ref": "#/definitions/T", "definitions": {"T": true}})",
       {{"/$ref", "k1"}, {"/definitions/T", "n1"}, {"", "n1"}}},
      {"reference to a trivially false target", d4, R"({"$ref": "#/definitions/F", "definitions": {"F": false}})",
       {{"/$ref", "k2"}, {"/definitions/F", "n2"}, {"", "n0"}}},
      {"non-string reference", d4, R"({"$ref": 5})", {{"/$ref", "k0"}, {"", "n0"}}},
      {"additionalProperties false", d4, R"({"additionalProperties": false})",
       {{"/additionalProperties", "n2"}, {"", "n0"}}},
      {"additionalProperties true", d4, R"({"additionalProperties": true})",
       {{"/additionalProperties", "k1"}, {"", "n1"}}},
      {"additionalProperties of annotations", d4, R"({"additionalProperties": {"description": "any"}})",
       {{"/additionalProperties", "n1"}, {"", "n1"}}},
      {"additionalItems constrained", d4, R"({"additionalItems": {"type": "string"}})",
       {{"/additionalItems/type", "k0"}, {"/additionalItems", "n0"}, {"", "n0"}}},
      {"not of an empty schema", d4, R"({"not": {}})", {{"/not", "k2"}, {"", "n2"}}},
      {"not true", d2020, R"({"not": true})", {{"/not", "k2"}, {"", "n2"}}},
      {"not of a constraint", d4, R"({"not": {"type": "string"}})", {{"/not/type", "k0"}, {"/not", "n0"}, {"", "n0"}}},
      {"allOf with one member", d4, R"({"allOf": [{"type": "string"}]})",
       {{"/allOf/0/type", "k0"}, {"/allOf/0", "n0"}, {"/allOf", "k1"}, {"", "n0"}}},
      {"allOf with two members", d4, R"({"allOf": [{"type": "string"}, {"minLength": 2}]})",
       {{"/allOf/0/type", "k0"}, {"/allOf/0", "n0"}, {"/allOf/1/minLength", "k0"}, {"/allOf/1", "n0"},
        {"/allOf", "k0"}, {"", "n0"}}},
      {"anyOf with a trivially true member", d4, R"({"anyOf": [{"type": "string"}, {}]})",
       {{"/anyOf/0/type", "k0"}, {"/anyOf/0", "n0"}, {"/anyOf/1", "n1"}, {"/anyOf", "k1"}, {"", "n1"}}},
      {"oneOf never valid only", d4, R"({"oneOf": [{}, {"type": "string"}]})",
       {{"/oneOf/0", "n1"}, {"/oneOf/1/type", "k0"}, {"/oneOf/1", "n0"}, {"/oneOf", "k0"}, {"", "n0"}}},
      {"combinator not an array", d4, R"({"anyOf": {}})", {{"/anyOf", "k0"}, {"", "n0"}}},
      {"zero bounds", d4, R"({"minItems": 0, "minLength": 0.0, "minProperties": 1})",
       {{"/minItems", "k1"}, {"/minLength", "k0"}, {"/minProperties", "k0"}, {"", "n0"}}},
      {"boolean flags", d4, R"({"uniqueItems": false, "exclusiveMaximum": true, "exclusiveMinimum": false})",
       {{"/uniqueItems", "k1"}, {"/exclusiveMaximum", "k0"}, {"/exclusiveMinimum", "k1"}, {"", "n0"}}},
      {"nullable true alone", d4, R"({"nullable": true})", {{"/nullable", "k1"}, {"", "n1"}}},
      {"nullable with a type", d4, R"({"x-nullable": false, "type": "string"})",
       {{"/x-nullable", "k0"}, {"/type", "k0"}, {"", "n0"}}},
      {"format", d4, R"({"properties": {"a": {"format": "binary"}, "b": {"format": "uuid"}}})",
       {{"/properties/a/format", "k1"}, {"/properties/a", "n1"}, {"/properties/b/format", "k0"},
        {"/properties/b", "n0"}, {"/properties", "k0"}, {"", "n0"}}},
      {"patterns", d4, R"({"properties": {"a": {"pattern": ".*"}, "b": {"pattern": "a^b"}, "c": {"pattern": 5}}})",
       {{"/properties/a/pattern", "k1"}, {"/properties/a", "n1"}, {"/properties/b/pattern", "k2"},
        {"/properties/b", "n0"}, {"/properties/c/pattern", "k0"}, {"/properties/c", "n0"}, {"/properties", "k0"},
        {"", "n0"}}},
      {"example in a property, examples ignored", d4,
       R"({"properties": {"a": {"example": 1, "examples": [2], "default": 3}}})",
       {{"/properties/a/example", "ex"}, {"/properties/a/default", "ex"}, {"/properties/a", "n1"},
        {"/properties", "k1"}, {"", "n1"}}},
      {"items array and prefixItems not an array", d2020, R"({"items": [{"type": "string"}], "prefixItems": 5})",
       {{"/items/0/type", "k0"}, {"/items/0", "n0"}, {"/items", "k0"}, {"/prefixItems", "k0"}, {"", "n0"}}},
      {"items schema", d2020, R"({"items": {"type": "string"}})",
       {{"/items/type", "k0"}, {"/items", "n0"}, {"", "n0"}}},
      {"dependencies of both kinds", d4, R"({"dependencies": {"a": ["b", 1], "c": {"required": ["d"]}}})",
       {{"/dependencies/a/0", "a0"}, {"/dependencies/a/1", "a0"}, {"/dependencies/a", "a0"},
        {"/dependencies/c/required/0", "a0"}, {"/dependencies/c/required", "k0"}, {"/dependencies/c", "n0"},
        {"/dependencies", "k0"}, {"", "n0"}}},
      {"empty dependencies", d2020, R"({"dependentRequired": {}})", {{"/dependentRequired", "k0"}, {"", "n0"}}},
      {"conditionals and property names", d2020,
       R"({"if": {"type": "string"}, "then": {"minLength": 1}, "propertyNames": {"maxLength": 3}, "contains": {}})",
       {{"/if/type", "k0"}, {"/if", "n0"}, {"/then/minLength", "k0"}, {"/then", "n0"},
        {"/propertyNames/maxLength", "k0"}, {"/propertyNames", "n0"}, {"/contains", "n1"}, {"", "n0"}}},
      {"dynamic reference keyword", d2020, R"({"$dynamicRef": "#meta", "const": 1})",
       {{"/$dynamicRef", "k0"}, {"/const", "k0"}, {"", "n0"}}},
  };
}

class KeywordWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(KeywordWalk, Entries) {
  const WalkCase& c = GetParam();
  json::Value schema = parse_json(c.schema);
  KeywordEntries entries;
  ASSERT_FALSE(fill_keyword_map(schema, c.draft, entries).has_value());
  EXPECT_EQ(listing(entries), sorted(c.expected));
  // The walk hands each entry its depth as it goes (escaped keys, reference targets, the root).
  std::size_t at = 0;
  for (const auto& [pointer, entry] : entries) EXPECT_EQ(entries.depth_at(at++), internal::slash_count(pointer)) << pointer;
}

INSTANTIATE_TEST_SUITE_P(Schemas, KeywordWalk, testing::ValuesIn(walk_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(KeywordWalkOrder, EntriesPlacedBeforeTheWalkSurvive) {
  json::Value schema = parse_json(R"({"type": "string"})");
  KeywordEntries entries;
  mark_entry(entries, "/type", EntryKind::keyword, 1);
  entries["/type"].valid = 3;
  ASSERT_FALSE(fill_keyword_map(schema, d4, entries).has_value());
  EXPECT_EQ(entries.at("/type").polarity, 1);
  EXPECT_EQ(entries.at("/type").valid, 3u);
  // The root's only keyword below it is valid only, so the root node is raised.
  EXPECT_EQ(code(entries.at("")), "n1");
}

TEST(KeywordWalkOrder, ReferencesNotHydratedStopTheWalk) {
  struct Case {
    std::string schema;
    std::string message;
  };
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

TEST(KeywordWalkOrder, LongReferenceChainsDoNotRecurse) {
  // Each definition refers to the next: a walker recursing into every target would go as deep
  // as the chain is long.
  constexpr std::size_t kLength = 5000;
  json::Object definitions;
  for (std::size_t i = 0; i < kLength; ++i) {
    json::Object def;
    if (i + 1 < kLength) def.emplace_back("$ref", json::Value::string("#/definitions/D" + std::to_string(i + 1)));
    else def.emplace_back("type", json::Value::string("string"));
    definitions.emplace_back("D" + std::to_string(i), json::Value::object(std::move(def)));
  }
  json::Value schema = json::Value::object(
      {{"$ref", json::Value::string("#/definitions/D0")}, {"definitions", json::Value::object(std::move(definitions))}});
  KeywordEntries entries;
  ASSERT_FALSE(fill_keyword_map(schema, d4, entries).has_value());
  // Per definition its node and its "$ref" (or "type"), plus the root's node and "$ref".
  EXPECT_EQ(entries.size(), 2 * kLength + 2);
  EXPECT_EQ(code(entries.at("/definitions/D4999/type")), "k0");
  EXPECT_EQ(code(entries.at("/definitions/D0/$ref")), "k0");
}

TEST(KeywordWalkOrder, SharedDefinitionLatticesStayCheap) {
  // Every definition refers twice to the next one: the paths through the lattice double at each
  // level, and a reference-following verdict must not try them all.
  constexpr int kLevels = 60;
  json::Object definitions;
  for (int i = 0; i < kLevels; ++i) {
    json::Value next = json::Value::string("#/definitions/D" + std::to_string(i + 1));
    definitions.emplace_back(
        "D" + std::to_string(i),
        json::Value::object({{"properties", json::Value::object({{"a", json::Value::object({{"$ref", next}})},
                                                                 {"b", json::Value::object({{"$ref", next}})}})}}));
  }
  definitions.emplace_back("D" + std::to_string(kLevels), json::Value::object());
  json::Value schema = json::Value::object(
      {{"$ref", json::Value::string("#/definitions/D0")}, {"definitions", json::Value::object(std::move(definitions))}});
  KeywordEntries entries;
  ASSERT_FALSE(fill_keyword_map(schema, d4, entries).has_value());
  // Each definition is judged once per verdict, so every level is judged exactly.
  EXPECT_EQ(code(entries.at("/definitions/D" + std::to_string(kLevels - 1) + "/properties/a/$ref")), "k1");
  EXPECT_EQ(code(entries.at("/$ref")), "k1");
}

TEST(KeywordMapPieces, JoinPointerEscapes) {
  EXPECT_EQ(join_pointer("", "properties"), "/properties");
  EXPECT_EQ(join_pointer("/properties", "a/b~c"), "/properties/a~1b~0c");
  EXPECT_EQ(join_pointer("/x", ""), "/x/");
  EXPECT_EQ(join_pointer("", "%20"), "/%20");
}

// Pointer depths are counted eight bytes at a time: every length and position, next to bytes
// one bit away from "/" and bytes with the top bit set, counts as byte by byte.
TEST(KeywordMapPieces, SlashCountAgreesWithCountingEachByte) {
  std::mt19937 random(7);
  const std::string alphabet = std::string("/.0o\xAF\xFF\x2E\x6F\x0F~a") + '\0';
  for (std::size_t length = 0; length <= 40; ++length) {
    for (int round = 0; round < 50; ++round) {
      std::string text;
      for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
      EXPECT_EQ(internal::slash_count(text), static_cast<std::size_t>(std::count(text.begin(), text.end(), '/')))
          << testing::PrintToString(text);
    }
  }
  EXPECT_EQ(internal::slash_count(std::string(64, '/')), 64u);
}

TEST(KeywordMapPieces, FirstInsertionWins) {
  KeywordEntries entries;
  insert_keyword_entry(entries, "/a", EntryKind::alternative, Polarity::valid_only);
  insert_keyword_entry(entries, "/a", EntryKind::keyword, Polarity::invalid_only);
  EXPECT_EQ(code(entries.at("/a")), "a1");
  mark_entry(entries, "/a", EntryKind::untraceable, 0);
  EXPECT_EQ(code(entries.at("/a")), "u0");
}

// Pointers the walk writes straight into the entries' blocks read as join_pointer's, for keys
// with escapes, empty ones and ones larger than a block, and for array indexes.
TEST(KeywordMapPieces, HeldJoinsReadAsJoinPointer) {
  KeywordEntries entries;
  const std::string big(10000, 'k');
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "properties"}, {"/properties", "a/b~c"}, {"/x", ""}, {"", "%20"}, {"/p", "~~//"}, {"/p", big}, {big, "q"},
      // An escape at either end of an eight-byte word, in the tail after whole words, and among
      // bytes with the top bit set (which differ from "~" and "/" only there).
      {"/p", "/bcdefgh"}, {"/p", "abcdefg~"}, {"/p", "abcdefghijklmnop/"}, {"/p", "abcdefghij~k"},
      {"/p", "caf\xc3\xa9-\xaf\xfe\xef"}, {"/p", "\xae\xfe\xaf\xff\x80\x81\x82/"}, {"/p", big + "~"}};
  std::vector<std::string_view> held;
  for (const auto& [prefix, key] : cases) held.push_back(entries.hold_joined(prefix, key));
  for (std::size_t index : {std::size_t{0}, std::size_t{7}, std::size_t{10}, std::size_t{18446744073709551615u}}) {
    std::string expected = "/items";
    json::append_pointer_segment(expected, index);
    EXPECT_EQ(entries.hold_joined("/items", index), expected);
  }
  // Still where they were after later texts filled more blocks.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(held[i], join_pointer(cases[i].first, cases[i].second));
}

// A text joined segment by segment carries the hashes its whole text gives: an entry placed
// from a join is found by its text, and its holder (the text before its last "/", "" above a
// text without one) by the hash kept beside it, for escaped, empty and long keys, indexes, and
// roots that are no pointer at all.
TEST(KeywordMapPieces, JoinedTextsCarryTheHashesOfTheirText) {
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
          pointer.empty() ? std::nullopt : std::optional(pointer.substr(0, slash == std::string_view::npos ? 0 : slash));
      EXPECT_EQ(entries.holder_at(at), holder) << pointer;
      if (at > 0) {
        // Every held text here has its holder among the entries.
        const std::string holder(pointer.substr(0, pointer.rfind('/')));
        EXPECT_EQ(entries.index_of_hashed(holder, entries.up_hash_at(at)), entries.index_of(holder)) << pointer;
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
TEST(KeywordMapPieces, EntriesKeepTheirOrderAndTextsThroughGrowthEraseAndCopy) {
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
  std::size_t first_count;     // entries of the first use
  std::size_t first_text_size; // the length of one more text of the first use, beyond the first block
};

class KeywordEntriesReuse : public testing::TestWithParam<ReuseCase> {};

TEST_P(KeywordEntriesReuse, HoldOnlyWhatTheNextUsePlaces) {
  const ReuseCase& c = GetParam();
  KeywordEntries entries;
  for (std::size_t i = 0; i < c.first_count; ++i) entries.try_emplace("/old/" + std::to_string(i), KeywordEntry{});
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

INSTANTIATE_TEST_SUITE_P(
    Uses, KeywordEntriesReuse,
    testing::Values(ReuseCase{"never used", 0, 0}, ReuseCase{"small", 5, 0}, ReuseCase{"one long text", 3, 5000},
                    ReuseCase{"grown past what is kept", 3000, 0}),
    [](const testing::TestParamInfo<ReuseCase>& info) {
      std::string name;
      for (char ch : info.param.label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// A reference's text after its leading "#"s, percent-decoded where it holds escapes; nothing
// when the text, decoded or not, is not UTF-8.
TEST(KeywordMapPieces, ReferencePointersDecode) {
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
    const std::optional<std::string_view> view = internal::ref_pointer_view(ref, decoded);
    ASSERT_EQ(view.has_value(), expected.has_value()) << ref;
    if (!view) continue;
    EXPECT_EQ(*view, *expected) << ref;
    const bool percent = ref.find('%') != std::string::npos;
    if (view->empty()) continue;
    EXPECT_EQ(view->data() == decoded.data(), percent) << ref;
    if (!percent) {
      EXPECT_EQ(view->data(), ref.data() + (ref.size() - view->size())) << ref;
    }
  }
}

TEST(KeywordMapPieces, DepthOrderIsStable) {
  std::vector<std::string> keys = {"", "/a", "/bb", "/a/b", "/c", "/a/b/c", "/zz/y", "/b"};
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return pointer_depth_order(a, b); });
  EXPECT_EQ(keys, (std::vector<std::string>{"/a/b/c", "/zz/y", "/a/b", "/bb", "/a", "/c", "/b", ""}));
}

TEST(KeywordMapPieces, CollectKeysCopiesEveryKey) {
  KeywordEntries entries;
  insert_keyword_entry(entries, "/a", EntryKind::keyword, Polarity::both);
  insert_keyword_entry(entries, "", EntryKind::schema_node, Polarity::both);
  auto keys = collect_map_keys(entries);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"", "/a"}));
}

TEST(KeywordMapPieces, PropagationNeedsEveryKeywordBelowValidOnly) {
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
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return pointer_depth_order(a, b); });
  for (const std::string& key : keys) {
    KeywordEntry& entry = entries.at(key);
    bool candidate = (entry.kind == EntryKind::keyword || entry.kind == EntryKind::schema_node) && entry.polarity == 0;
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

TEST(KeywordMapPieces, PropagationAgreesWithTheRuleOnRandomMaps) {
  // Segments mix bytes below "/" ("-", ".", " ", "!") with ordinary ones, so that siblings such
  // as "/a-b" sort between "/a" and "/a/x" byte-wise.
  const std::vector<std::string> segments = {"a", "a-b", "a.c", "a b", "a!", "ab", "b", "0", "properties", "~1", ""};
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

// The uses of one schema share its layout and nothing else: counters, presence and all-covered
// are each use's own, and a use that was never traced holds no counters at all.
TEST(KeywordMapUses, CopiesShareTheLayoutNotTheCounters) {
  KeywordEntries entries;
  insert_keyword_entry(entries, "/minimum", EntryKind::keyword, Polarity::valid_only);
  insert_keyword_entry(entries, "/type", EntryKind::keyword, Polarity::both);
  const KeywordMap pristine(KeywordLayout::build(entries, parse_json(R"({"type": "integer", "minimum": 1})"), nullptr));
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

// Every "enum" and "type" entry of a layout knows the array it names in the schema (none where it
// names no array) and the entry of each member, wherever it sits: under escaped keys, array
// items, combinators, a property itself named "type", an empty "enum".
TEST(KeywordLayoutMembers, EveryEnumAndTypeArrayIsLinkedToItsMembers) {
  const json::Value schema = parse_json(R"({
    "type": ["object", "null"],
    "properties": {
      "type": {"enum": ["a", "b"], "type": "string"},
      "a/b~c": {"type": ["integer", "string"], "enum": [1, "x", null]},
      "list": {"type": "array", "items": [{"enum": [true]}, {"anyOf": [{"type": ["number"]}, {"enum": []}]}]},
      "deep": {"properties": {"d": {"properties": {"e": {"type": ["boolean", "integer"]}}}}}
    }
  })");
  KeywordEntries entries;
  ASSERT_FALSE(fill_keyword_map(schema, Draft::draft2020_12, entries).has_value());
  const auto layout = KeywordLayout::build(entries, schema, nullptr);
  std::size_t arrays = 0;
  for (std::size_t i = 0; i < layout->size(); ++i) {
    const std::string_view& pointer = layout->pointer(i);
    const bool named = pointer.ends_with("/enum") || pointer.ends_with("/type");
    const json::Value* value = named ? json::resolve_pointer(schema, pointer) : nullptr;
    if (value == nullptr || !value->is_array()) {
      EXPECT_EQ(layout->members(i), nullptr) << pointer;
      EXPECT_TRUE(layout->member_entries(i).empty()) << pointer;
      continue;
    }
    ++arrays;
    // The layout holds its own copy of the schema: the same members, in order.
    ASSERT_NE(layout->members(i), nullptr) << pointer;
    EXPECT_EQ(json::Value::array(*layout->members(i)), *value) << pointer;
    EXPECT_EQ(layout->is_enum(i), pointer.ends_with("/enum")) << pointer;
    ASSERT_EQ(layout->member_entries(i).size(), value->size()) << pointer;
    for (std::size_t m = 0; m < value->size(); ++m) {
      EXPECT_EQ(layout->member_entries(i)[m], layout->find(std::string(pointer) + "/" + std::to_string(m))) << pointer << " " << m;
      EXPECT_NE(layout->member_entries(i)[m], KeywordLayout::kNone) << pointer << " " << m;
    }
  }
  EXPECT_EQ(arrays, 8u);
}

}  // namespace
}  // namespace vt::jcover
