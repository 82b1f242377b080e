// Schema inspection: admitted types, numeric and binary strings, and the string-only marks.
#include "jcover/inspection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "jcover/keyword_walk.h"
#include "jcover/marking.h"
#include "test_support.h"

namespace vt::jcover {
namespace {

using test_support::parse_json;

// One row of the type-set table: a schema text, and either the type set expected on success or the
// error kind and text expected on failure, chosen by whether error is set.
struct TypeSetCase {
  std::string schema;
  int types;                                // when it succeeds
  std::optional<TypeSetError::Kind> error;  // when it fails
  std::string text;                         // the error's text
};

// The expected sets read as bits, as the cases themselves show: null 1, boolean 2, integer 4,
// number 8, string 16, array 32, object 64, so ["integer", "null"] gives 4 + 1 = 5 and the five
// enum members give 1 + 2 + 16 + 32 + 64 = 115. "file" admits all of them (127), and the table
// expects reading to stop there: ["file", "int"] succeeds while ["int", "file"] fails on "int".
// allOf intersects the sets, anyOf and oneOf join them, and an empty allOf gives 127 while an
// empty anyOf gives 0.
TEST(SchemaTypeSet, Table) {
  using K = TypeSetError::Kind;
  const std::vector<TypeSetCase> cases = {
      {R"({"type": ["integer", "null"]})", 5, {}, ""},
      {R"({"type": "file"})", 127, {}, ""},
      {R"({"type": "number"})", 8, {}, ""},
      {R"({"type": "int"})", 0, K::invalid_value, "int"},
      {R"({"type": "String"})", 0, K::invalid_value, "String"},
      {R"({"type": 5})", 0, K::invalid_type, ""},
      {R"({"type": ["string", 5]})", 0, K::invalid_value, "5"},
      {R"({"type": ["string", {"a": [1, "b"]}]})", 0, K::invalid_value, R"({"a":[1,"b"]})"},
      {R"({"type": ["file", "int"]})", 127, {}, ""},
      {R"({"type": ["int", "file"]})", 0, K::invalid_value, "int"},
      {R"({"type": []})", 0, {}, ""},
      {R"({"type": "string", "anyOf": [{"type": "x"}]})", 16, {}, ""},
      {R"({"enum": [1, 2]})", 8, {}, ""},
      {R"({"enum": [null, true, "a", [], {}]})", 115, {}, ""},
      {R"({"enum": []})", 0, {}, ""},
      {R"({"allOf": [{"type": ["string", "null"]}, {"type": "string"}]})", 16, {}, ""},
      {R"({"allOf": []})", 127, {}, ""},
      {R"({"allOf": 5, "enum": [1]})", 8, {}, ""},
      {R"({"allOf": [{"type": "string"}, {"type": "bad"}]})", 0, K::invalid_value, "bad"},
      {R"({"anyOf": []})", 0, {}, ""},
      {R"({"anyOf": 5})", 127, {}, ""},
      {R"({"anyOf": [{"type": "string"}], "oneOf": [{"type": "integer"}]})", 16, {}, ""},
      {R"({"oneOf": [{"type": "integer"}, {"enum": ["a"]}]})", 20, {}, ""},
      {R"({"oneOf": [{"type": "integer"}, {"type": "x"}]})", 0, K::invalid_value, "x"},
      {R"({"const": "a"})", 16, {}, ""},
      {R"({"const": 1})", 8, {}, ""},
      {"true", 127, {}, ""},
      {"{}", 127, {}, ""},
      {R"({"minimum": 1})", 127, {}, ""},
      {R"({"$ref": "#/definitions/A", "definitions": {"A": {"type": "string"}}})", 16, {}, ""},
      {R"({"$ref": "#/definitions/Missing", "type": "integer"})", 4, {}, ""},
      {R"({"$ref": "#", "type": "boolean"})", 2, {}, ""},
      {R"({"$ref": "definitions/A", "type": "boolean", "definitions": {"A": {"type": "string"}}})",
       2,
       {},
       ""},
      // Each lookup happens inside the value examined: a reference inside a target looks in the
      // target, fails, and the target is examined itself.
      {R"({"$ref": "#/definitions/A",
           "definitions": {"A": {"$ref": "#/definitions/B", "type": "null"}, "B": {"type": "string"}}})",
       1,
       {},
       ""},
      {R"({"anyOf": [{"$ref": "#/d", "d": {"type": "array"}}]})", 32, {}, ""},
  };
  // Each check streams the schema text, so a failure names its row. The ASSERTs end the test
  // before r.error or r.types is read from a result of the wrong kind.
  for (const TypeSetCase& c : cases) {
    TypeSetResult r = schema_type_set(parse_json(c.schema));
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.schema;
      EXPECT_EQ(r.error->kind, *c.error) << c.schema;
      EXPECT_EQ(r.error->text, c.text) << c.schema;
    } else {
      ASSERT_TRUE(r.ok()) << c.schema;
      EXPECT_EQ(r.types, c.types) << c.schema;
    }
  }
}

// Per these rows, only whole integers with an optional sign count as numeric strings; "1.5", "+"
// and "" do not. Positive values must fit 64 unsigned bits (18446744073709551615 passes, one more
// fails), and negative ones must fit 64 signed bits. A numeric enum member or const is enough. A
// string const "1" is not. An empty enum decides false before const is looked at, while a
// non-array enum or pattern is passed over. References are followed.
TEST(SchemaStrings, NumericStrings) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"pattern": "^\\d+$"})", true},
      {R"({"pattern": "[0-9]{3}"})", true},
      {R"({"pattern": "^[a-z]+$", "enum": ["1"]})", false},
      {R"({"pattern": 5, "const": 1})", true},
      {R"({"enum": ["a", "-42"]})", true},
      {R"({"enum": ["+7"]})", true},
      {R"({"enum": ["+"]})", false},
      {R"({"enum": [""]})", false},
      {R"({"enum": ["12a"]})", false},
      {R"({"enum": ["1.5"]})", false},
      {R"({"enum": ["18446744073709551615"]})", true},
      {R"({"enum": ["18446744073709551616"]})", false},
      {R"({"enum": ["99999999999999999999"]})", false},
      {R"({"enum": ["-9223372036854775808"]})", true},
      {R"({"enum": ["-9223372036854775809"]})", false},
      {R"({"enum": [1.5]})", true},
      {R"({"enum": []})", false},
      {R"({"enum": [], "const": 1})", false},
      {R"({"enum": "x", "const": 2})", true},
      {R"({"const": 1.5})", true},
      {R"({"const": "1"})", false},
      {R"({"$ref": "#/definitions/N", "definitions": {"N": {"pattern": "\\d"}}})", true},
      {"true", false},
      {"{}", false},
  };
  for (const auto& [schema, expected] : cases)
    EXPECT_EQ(is_numeric_string_schema(parse_json(schema)), expected) << schema;
}

// True only for "type" given as the plain string "string" with "format" "binary" and nothing
// beyond descriptive keywords or x- extensions. A length limit, an array-valued type, another
// format, or reaching the schema through a $ref all give false.
TEST(SchemaStrings, BinaryStrings) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"({"type": "string", "format": "binary", "description": "file"})", true},
      {R"({"type": "string", "format": "binary", "x-origin": 1})", true},
      {R"({"type": "string", "format": "binary", "maxLength": 10})", false},
      {R"({"type": ["string"], "format": "binary"})", false},
      {R"({"type": "string", "format": "byte"})", false},
      {R"({"type": "string"})", false},
      {R"({"$ref": "#/definitions/F", "definitions": {"F": {"type": "string", "format": "binary"}}})", false},
      {"true", false},
  };
  for (const auto& [schema, expected] : cases)
    EXPECT_EQ(is_binary_string_schema(parse_json(schema)), expected) << schema;
}

using Listing = std::vector<std::pair<std::string, std::string>>;

// "k1" a valid-only keyword, "n1" a trivially-true node (the only marks there are).
Listing listing(const KeywordEntries& map) {
  // Listing has the same shape as the one in entry_listing.h but recognises only the two kinds
  // that marking produces; any other kind shows as "?" so a stray kind fails the comparison.
  Listing out;
  for (const auto& [pointer, e] : map) {
    out.emplace_back(pointer, (e.kind == EntryKind::keyword       ? "k"
                               : e.kind == EntryKind::schema_node ? "n"
                                                                  : "?") +
                                  std::to_string(e.polarity));
  }
  // Entries iterate in insertion order, so both sides are sorted to make the comparison
  // independent of the order in which marks were placed.
  std::sort(out.begin(), out.end());
  return out;
}

// Takes its argument by value so the expected lists in the cases can be written in any order and
// sorted here.
Listing sorted(Listing l) {
  std::sort(l.begin(), l.end());
  return l;
}

// A propertyNames schema that admits only strings gets its "type" marked valid-only, and the node
// itself is marked trivially true when nothing else constrains it; "maxLength" keeps the node
// unmarked. Keys are escaped as pointer segments ("a/b" becomes "a~1b"). A $ref is marked, and its
// target is marked under the target's own pointer.
TEST(Marking, PropertyNames) {
  struct Case {
    std::string schema;
    Listing expected;
  };
  const std::vector<Case> cases = {
      {R"({"propertyNames": {"type": "string"}})", {{"/propertyNames/type", "k1"}, {"/propertyNames", "n1"}}},
      {R"({"propertyNames": {"type": "string", "maxLength": 3}})", {{"/propertyNames/type", "k1"}}},
      {R"({"properties": {"a/b": {"propertyNames": {"type": "string"}}}})",
       {{"/properties/a~1b/propertyNames/type", "k1"}, {"/properties/a~1b/propertyNames", "n1"}}},
      {R"({"propertyNames": {"$ref": "#/components/schemas/Names"},
           "components": {"schemas": {"Names": {"type": "string"}}}})",
       {{"/components/schemas/Names/type", "k1"},
        {"/components/schemas/Names", "n1"},
        {"/propertyNames/$ref", "k1"}}},
      {R"({"items": {"additionalProperties": {"propertyNames": {"type": ["string", "null"]}}}})",
       {{"/items/additionalProperties/propertyNames/type", "k1"},
        {"/items/additionalProperties/propertyNames", "n1"}}},
      {R"({"oneOf": [{"patternProperties": {"^x": {"propertyNames": {"oneOf": [{"type": ["integer", "string"]}]}}}}]})",
       {{"/oneOf/0/patternProperties/^x/propertyNames/oneOf", "k1"},
        {"/oneOf/0/patternProperties/^x/propertyNames", "n1"},
        {"/oneOf/0/patternProperties/^x/propertyNames/oneOf/0/type", "k1"},
        {"/oneOf/0/patternProperties/^x/propertyNames/oneOf/0", "n1"}}},
      // Reached along two paths: marked once, under the definition's own pointer.
      {R"({"properties": {"a": {"$ref": "#/definitions/D"}, "b": {"$ref": "#/definitions/D"}},
           "definitions": {"D": {"propertyNames": {"minLength": 1, "type": "string"}}}})",
       {{"/definitions/D/propertyNames/type", "k1"}}},
      // Not descended: "not", "$defs", "prefixItems", "propertyNames" inside "propertyNames".
      {R"({"not": {"propertyNames": {"type": "string"}}, "prefixItems": [{"propertyNames": {"type": "string"}}]})",
       {}},
      // Cycles end.
      {R"({"properties": {"a": {"$ref": "#"}}, "propertyNames": {"type": "string"}})",
       {{"/propertyNames/type", "k1"}, {"/propertyNames", "n1"}}},
      {R"({"propertyNames": {"$ref": "#/definitions/N"}, "definitions": {"N": {"items": {"$ref": "#/definitions/N"}}}})",
       {}},
      {R"({"propertyNames": {"$ref": "#/definitions/Missing"}})", {}},
  };
  // A fresh map per case keeps one row's marks from leaking into the next.
  for (const Case& c : cases) {
    KeywordEntries map;
    mark_property_name_entries(parse_json(c.schema), map);
    EXPECT_EQ(listing(map), sorted(c.expected)) << c.schema;
  }
}

// An anyOf is marked when a branch admits anything ({} or only annotations), and the enclosing
// node is then trivially true unless a sibling such as "minLength" constrains it. Branches that
// each carry a real constraint leave nothing marked. A node holding "allOf" is not itself marked,
// though its string-only branch is.
TEST(Marking, StringOnlyConstraints) {
  struct Case {
    std::string schema;
    Listing expected;
  };
  const std::vector<Case> cases = {
      {R"({"anyOf": [{"type": "integer"}, {}]})", {{"/anyOf", "k1"}, {"", "n1"}}},
      {R"({"anyOf": [{"type": "integer"}, {"title": "t"}], "minLength": 1})", {{"/anyOf", "k1"}}},
      {R"({"anyOf": [{"type": "integer", "x": 1}, {"type": "object", "title": "t"}]})", {}},
      {R"({"allOf": [{"type": "string"}]})", {{"/allOf/0/type", "k1"}, {"/allOf/0", "n1"}}},
      {R"({"type": ["null", "string"], "description": "d"})", {{"/type", "k1"}, {"", "n1"}}},
      {R"({"type": "integer"})", {}},
      {R"({"items": {"type": "string"}, "type": "array"})", {{"/items/type", "k1"}, {"/items", "n1"}}},
      // A reference ends the examination of its schema.
      {R"({"$ref": "#/definitions/S", "type": "string", "definitions": {"S": {"type": "string", "minLength": 2}}})",
       {{"/definitions/S/type", "k1"}}},
      {"true", {}},
      {"{}", {}},
  };
  for (const Case& c : cases) {
    json::Value schema = parse_json(c.schema);
    KeywordEntries map;
    // With the empty prefix, marks land at the schema's own pointers; the call below shows a
    // prefix being prepended to each mark.
    mark_string_only_constraints(schema, schema, map, "");
    EXPECT_EQ(listing(map), sorted(c.expected)) << c.schema;
  }
  // Under a path.
  json::Value schema = parse_json(R"({"type": "string"})");
  KeywordEntries map;
  mark_string_only_constraints(schema, schema, map, "/properties/id/schema");
  EXPECT_EQ(listing(map), sorted({{"/properties/id/schema/type", "k1"}, {"/properties/id/schema", "n1"}}));
}

// Only the final string-only definition and the two references pointing straight at it are marked;
// earlier levels point at a definition that is not itself marked, so they stay unmarked. The test
// passes only if shared definitions are examined once rather than once per path.
TEST(Marking, SharedDefinitionLatticesStayCheap) {
  // Each definition's "anyOf" refers twice to the next one; following every path would take
  // 2^60 steps.
  constexpr int kLevels = 60;
  json::Object definitions;
  for (int i = 0; i < kLevels; ++i) {
    // Built once and copied into both anyOf slots, so every level holds two identical references
    // to the next.
    json::Value next =
        json::Value::object({{"$ref", json::Value::string("#/definitions/D" + std::to_string(i + 1))}});
    definitions.emplace_back("D" + std::to_string(i),
                             json::Value::object({{"anyOf", json::Value::array({next, next})}}));
  }
  // D60, the last level, is the only definition with a type, which ends the chain.
  definitions.emplace_back("D" + std::to_string(kLevels),
                           json::Value::object({{"type", json::Value::string("string")}}));
  json::Value schema = json::Value::object(
      {{"propertyNames", json::Value::object({{"$ref", json::Value::string("#/definitions/D0")}})},
       {"definitions", json::Value::object(std::move(definitions))}});
  KeywordEntries map;
  mark_property_name_entries(schema, map);
  const std::string last = "/definitions/D" + std::to_string(kLevels);
  const std::string before = "/definitions/D" + std::to_string(kLevels - 1);
  EXPECT_EQ(listing(map), sorted({{last + "/type", "k1"},
                                  {last, "n1"},
                                  {before + "/anyOf/0/$ref", "k1"},
                                  {before + "/anyOf/1/$ref", "k1"}}));
}

// Marks placed before the walk survive it. The walk returning no error leaves the root node and
// its "type" and "format" exactly as marked, so a walk that came later does not replace an entry
// that is already there.
TEST(Marking, BinaryBodiesSurviveTheWalk) {
  json::Value binary = parse_json(R"({"type": "string", "format": "binary"})");
  KeywordEntries map;
  mark_binary_body_entries(binary, map);
  EXPECT_EQ(listing(map), sorted({{"", "n1"}, {"/type", "k1"}, {"/format", "k1"}}));
  ASSERT_FALSE(fill_keyword_map(binary, jsonschema::Draft::draft4, map).has_value());
  EXPECT_EQ(listing(map), sorted({{"", "n1"}, {"/type", "k1"}, {"/format", "k1"}}));

  // Any constraint beyond type and format, here "minLength", stops a body from being treated as
  // binary, so nothing is marked.
  KeywordEntries untouched;
  mark_binary_body_entries(parse_json(R"({"type": "string", "format": "binary", "minLength": 1})"),
                           untouched);
  EXPECT_TRUE(untouched.empty());
}

// Marking an entry that already exists overwrites it: the kind becomes keyword with polarity 1,
// and the counters and covered_at start from zero, rather than keeping what the earlier
// alternative entry held.
TEST(Marking, MarksReplaceEntriesAndCounters) {
  KeywordEntries map;
  map["/type"] = KeywordEntry{4, 5, 6, 1.5, EntryKind::alternative, 0};
  mark_valid_only(map, "/type");
  const KeywordEntry& e = map.at("/type");
  EXPECT_EQ(e.kind, EntryKind::keyword);
  EXPECT_EQ(e.polarity, 1);
  EXPECT_EQ(e.valid + e.invalid + e.not_applicable, 0u);
  EXPECT_EQ(e.covered_at, 0.0);
}

}  // namespace
}  // namespace vt::jcover
