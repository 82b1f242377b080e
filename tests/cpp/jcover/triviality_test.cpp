// Which schemas accept (or reject) every instance, which keys are annotations.
#include "jcover/triviality.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace vt::jcover {
namespace {

using test_support::parse_json;

struct Verdict {
  std::string schema;
  bool expected;
};

// Pins down what accepts every instance: the boolean true, objects whose only keys are annotations
// or "x-" extensions, "not" of false, and applicators whose subschemas are all trivial.
// "nullable": true passes alone, but "nullable": false does not, even beside a true "x-nullable".
// An anyOf passes only with a trivial branch or with all seven type names; "number" without
// "integer" is not enough. A lone unknown keyword, such as "frobnicate", blocks the verdict.
TEST(Triviality, TriviallyTrue) {
  const std::vector<Verdict> cases = {
      {"true", true},
      {"false", false},
      {"null", false},
      {"5", false},
      {R"("s")", false},
      {"[]", false},
      {"{}", true},
      {R"({"description": "d", "x-anything": {"type": "string"}})", true},
      {R"({"not": false})", true},
      {R"({"not": false, "type": "string"})", false},
      {R"({"not": {"not": {}}})", true},
      {R"({"nullable": true})", true},
      {R"({"x-nullable": true, "title": "t"})", true},
      {R"({"nullable": true, "x-nullable": false})", true},
      {R"({"nullable": false, "x-nullable": true})", false},
      {R"({"nullable": true, "type": "string"})", false},
      {R"({"minLength": 0})", false},
      {R"({"properties": {}})", true},
      {R"({"properties": {"a": {}}})", false},
      {R"({"items": {}, "additionalProperties": true, "unevaluatedItems": {"description": "d"}})", true},
      {R"({"items": [{}]})", false},
      {R"({"anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "integer"}, {"type": "number"},
                     {"type": "string"}, {"type": "array"}, {"type": "object", "description": "o"}]})",
       true},
      {R"({"anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "number"}, {"type": "string"},
                     {"type": "array"}, {"type": "object"}]})",
       false},
      {R"({"anyOf": [{"type": "null"}, {"type": "boolean"}, {"type": "integer"}, {"type": "number"},
                     {"type": "string"}, {"type": "array"}, {"type": "object", "minProperties": 1}]})",
       false},
      {R"({"anyOf": [{"type": "string"}, {}], "title": "t"})", true},
      {R"({"anyOf": [{"type": "string"}, {}], "minLength": 1})", false},
      {R"({"anyOf": []})", false},
      {R"({"allOf": []})", true},
      {R"({"allOf": [{}, true]})", true},
      {R"({"allOf": [{}, {"type": "string"}]})", false},
      {R"({"oneOf": [{}, false, {"enum": []}]})", true},
      {R"({"oneOf": [{}, {}]})", false},
      {R"({"oneOf": [{}, {"type": "string"}]})", false},
      {R"({"$ref": "#/definitions/T"})", false},
      // A word of no vocabulary binds beside rules that would pass; extensions never do.
      {R"({"allOf": [{}], "frobnicate": 1})", false},
      {R"({"frobnicate": {}})", false},
      {R"({"oneOf": [{}, false], "x-frobnicate": 1, "examples": [1], "additionalItems": {}})", true},
  };
  // Each case is checked twice: first by the full predicate, then, for objects that have no
  // binding member, by the unbound variant, which must agree.
  for (const Verdict& c : cases) {
    const json::Value schema = parse_json(c.schema);
    EXPECT_EQ(is_trivially_true(schema), c.expected) << c.schema;
    // An object none of whose members binds is judged the same without looking for one.
    bool bound = false;
    // Only objects have members, so booleans and scalars are checked by the full predicate alone.
    if (schema.is_object()) {
      for (const auto& [key, value] : schema.as_object())
        bound = bound || binds_schema(key, jsonschema::find_keyword(key));
    }
    if (schema.is_object() && !bound) {
      EXPECT_EQ(is_trivially_true_unbound(schema), c.expected) << c.schema;
    }
  }
}

// A schema rejects everything when it is false or "not" of a trivial schema. It also does when
// "enum" is empty, or when every enum or const value lies outside the listed types. For example,
// 1.5 under "integer" rejects everything, while 2.0 counts as an integer. An unknown type name or
// a non-string in the type list gives no verdict of false.
TEST(Triviality, TriviallyFalse) {
  const std::vector<Verdict> cases = {
      {"false", true},
      {"true", false},
      {"{}", false},
      {"null", false},
      {R"({"not": {}})", true},
      {R"({"not": true, "description": "never"})", true},
      {R"({"not": {}, "type": "string"})", false},
      {R"({"enum": []})", true},
      {R"({"enum": [1.5], "type": "integer"})", true},
      {R"({"enum": [2.0], "type": "integer"})", false},
      {R"({"enum": [1.5], "type": "number"})", false},
      {R"({"enum": ["a", null], "type": ["integer", "boolean"]})", true},
      {R"({"enum": ["a"], "type": []})", true},
      {R"({"enum": ["a"], "type": "strin"})", false},
      {R"({"enum": ["a"], "type": ["integer", 5]})", false},
      {R"({"enum": ["a"]})", false},
      {R"({"enum": [{"a": 1}], "type": "array"})", true},
      {R"({"const": "a", "type": ["integer", "null"]})", true},
      {R"({"const": "a"})", false},
      {R"({"const": [1], "type": "array"})", false},
      {R"({"const": 3, "type": "integer"})", false},
  };
  for (const Verdict& c : cases) EXPECT_EQ(is_trivially_false(parse_json(c.schema)), c.expected) << c.schema;
}

TEST(Triviality, FollowingReferences) {
  // The definitions include a self-reference (C), a two-step cycle (X and Y), a chain (A to B),
  // and a name with a space that is reached through the escape %20.
  json::Value root = parse_json(R"({"definitions": {
      "T": true,
      "C": {"$ref": "#/definitions/C"},
      "A": {"$ref": "#/definitions/B"},
      "B": {"description": "anything"},
      "S": {"minLength": 1},
      "P": {"properties": {"a": {"$ref": "#/definitions/T"}}},
      "I": {"items": [{"$ref": "#/definitions/T"}, {}]},
      "X": {"$ref": "#/definitions/Y"},
      "Y": {"$ref": "#/definitions/X"},
      "A B": true}})");
  const std::vector<Verdict> cases = {
      {R"({"$ref": "#/definitions/T"})", true},
      {R"({"$ref": "#/definitions/T", "description": "d"})", true},
      {R"({"$ref": "#/definitions/T", "minLength": 1})", false},
      {R"({"$ref": "#/definitions/C"})", false},
      {R"({"$ref": "#/definitions/X"})", false},
      {R"({"$ref": "#/definitions/A"})", true},
      {R"({"$ref": "#/definitions/S"})", false},
      {R"({"$ref": "#/definitions/P"})", true},
      {R"({"$ref": "#/definitions/I"})", true},
      {R"({"$ref": "#/definitions/A%20B"})", true},
      {R"({"$ref": "##/definitions/T"})", true},
      {R"({"$ref": "#/definitions/Missing"})", false},
      {R"({"$ref": "#/definitions/%FF"})", false},
      {R"({"$ref": 5})", false},
      {R"({"anyOf": [{"$ref": "#/definitions/S"}, {"$ref": "#/definitions/T"}]})", true},
      {R"({"allOf": [{"$ref": "#/definitions/T"}, {"$ref": "#/definitions/B"}]})", true},
      {R"({"oneOf": [{"$ref": "#/definitions/T"}, false]})", true},
      {R"({"additionalProperties": {"$ref": "#/definitions/T"}})", true},
      {"true", true},
  };
  for (const Verdict& c : cases) {
    json::Value schema = parse_json(c.schema);
    // The set is seeded with the schema being judged, as a caller would do for a node it is
    // already inside.
    NodeSet visited{&schema};
    EXPECT_EQ(is_trivially_true_following_refs(schema, root, visited), c.expected) << c.schema;
    // The call must hand the set back unchanged, so any node it adds while descending has to be
    // removed before it returns.
    EXPECT_EQ(visited, NodeSet{&schema}) << c.schema;
  }
  // The plain predicate never looks through a reference.
  EXPECT_FALSE(is_trivially_true(parse_json(R"({"$ref": "#/definitions/T"})")));
}

// "not" counts as trivial only around a schema that rejects everything. A tuple form of "items", a
// non-object "properties", and value keywords such as "type" or "minLength" never count.
TEST(Triviality, SubschemaKeywordsAndSiblings) {
  struct Case {
    std::string key;
    std::string value;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"not", "false", true},
      {"not", "{}", false},
      {"not", R"({"not": {}})", true},
      {"not", R"({"not": {"type": "string"}})", false},
      {"items", "{}", true},
      {"items", "[true]", false},
      {"additionalItems", "true", true},
      {"unevaluatedProperties", R"({"title": "t"})", true},
      {"additionalProperties", "false", false},
      {"properties", "{}", true},
      {"patternProperties", R"({"a": {}})", false},
      {"properties", "[]", false},
      {"type", R"("string")", false},
      {"minLength", "0", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_trivial_subschema_keyword(c.key, parse_json(c.value)), c.plain) << c.key << " " << c.value;
  }
  // An empty type list covers no type at all.
  EXPECT_FALSE(covers_all_types({}));
  // The named key is ignored and the remaining members are judged. For example, dropping "minimum"
  // leaves only "title", so the result is true. Naming an absent key leaves "minimum" in place, so
  // the result is false. A member with an empty key counts as binding.
  EXPECT_TRUE(other_keys_trivial(parse_json("{}"), "x"));
  EXPECT_TRUE(other_keys_trivial(parse_json(R"({"minimum": 1, "title": "t"})"), "minimum"));
  EXPECT_FALSE(other_keys_trivial(parse_json(R"({"minimum": 1})"), "maximum"));
  EXPECT_FALSE(other_keys_trivial(parse_json(R"({"": 1})"), "x"));

  json::Value root = parse_json(R"({"definitions": {"T": {}}})");
  // One unseeded set is shared by the calls below, which relies on each call restoring it.
  NodeSet visited;
  EXPECT_TRUE(is_trivial_subschema_keyword_following_refs(
      "properties", parse_json(R"({"a": {"$ref": "#/definitions/T"}})"), root, visited));
  // An empty tuple of items constrains nothing. A number where a subschema is expected gets no
  // verdict of trivial.
  EXPECT_TRUE(is_trivial_subschema_keyword_following_refs("items", parse_json("[]"), root, visited));
  EXPECT_FALSE(is_trivial_subschema_keyword_following_refs("items", parse_json("5"), root, visited));
  EXPECT_TRUE(other_keys_trivial_following_refs(
      parse_json(R"({"items": {"$ref": "#/definitions/T"}, "x": 1})"), "x", root, visited));
}

TEST(Triviality, SharedDefinitionsAreJudgedExactly) {
  // Level i refers twice to level i + 1, so 2^60 paths lead to the last level; each definition
  // must be judged once, and the verdict must be the exact one.
  struct Lattice {
    // The template for each level. Every "@" in it becomes a reference to the next level.
    std::string level;  // "@" stands for the reference to the next level
    std::string last;
    bool expected;
  };
  const std::vector<Lattice> cases = {
      {R"({"allOf": [@, @]})", "true", true},
      {R"({"properties": {"a": @, "b": @}, "description": "d"})", "{}", true},
      {R"({"anyOf": [@, @]})", R"({"minLength": 1})", false},
      {R"({"oneOf": [@, false]})", "true", true},
      {R"({"allOf": [@, @]})", R"({"$ref": "#/definitions/L0"})", false},
      {R"({"anyOf": [@, @]})", R"({"anyOf": [{"$ref": "#/definitions/L0"}, true]})", true},
  };
  // With 60 levels, a walk that re-judges shared definitions would follow 2^60 paths, so finishing
  // at all shows that each definition is judged once.
  constexpr int kLevels = 60;
  for (const Lattice& c : cases) {
    std::string definitions;
    for (int i = 0; i < kLevels; ++i) {
      std::string level = c.level;
      std::string ref = R"({"$ref": "#/definitions/L)" + std::to_string(i + 1) + R"("})";
      // The search restarts from the front each time, which is safe because the inserted reference
      // contains no "@".
      for (std::size_t at = level.find('@'); at != std::string::npos; at = level.find('@'))
        level.replace(at, 1, ref);
      // Every level is followed by a comma, and the last level is appended without one, so the
      // object text stays valid.
      definitions += "\"L" + std::to_string(i) + "\": " + level + ", ";
    }
    // L60 holds the case's last schema. In two cases it points back to L0, which closes a cycle
    // through all levels. Under allOf that cycle yields false, while anyOf with a true branch
    // still yields true.
    definitions += "\"L" + std::to_string(kLevels) + "\": " + c.last;
    json::Value root = parse_json(R"({"definitions": {)" + definitions + "}}");
    // The top node is taken from inside root, so the references it follows resolve against the
    // same tree.
    const json::Value& top = *root.find("definitions")->find("L0");
    NodeSet visited{&top};
    EXPECT_EQ(is_trivially_true_following_refs(top, root, visited), c.expected) << c.level << " / " << c.last;
  }
}

TEST(Triviality, AnnotationKeywords) {
  // Keys starting with "x-" count, even with nothing after the dash. Matching is case-sensitive
  // ("X-a" and "Title" fail). "nullable", "id" and "$ref" are not annotations.
  for (const char* key : {"$id", "title", "$defs", "example", "default", "$schema", "$anchor", "$comment",
                          "examples", "readOnly", "writeOnly", "deprecated", "description", "definitions",
                          "$vocabulary", "x-", "x-nullable", "x-anything"}) {
    EXPECT_TRUE(is_annotation_keyword(key)) << key;
  }
  for (const char* key :
       {"", "x", "X-a", "id", "$ref", "type", "discriminator", "xml", "Title", "nullable"}) {
    EXPECT_FALSE(is_annotation_keyword(key)) << key;
  }
}

TEST(Triviality, DeepSchemasAnswerConservatively) {
  // Nested "not"s far beyond the predicates' depth bound: no verdict, and no stack exhaustion.
  json::Value schema = json::Value::object();
  // Each round wraps the schema in two "not"s, giving 10000 levels. An even count of "not" around
  // {} would accept everything, yet both predicates are expected to give no verdict.
  for (int i = 0; i < 5000; ++i)
    schema = json::Value::object({{"not", json::Value::object({{"not", std::move(schema)}})}});
  EXPECT_FALSE(is_trivially_true(schema));
  EXPECT_FALSE(is_trivially_false(schema));
  // The nesting is unwound in a loop, so that destroying the value never recurses through all
  // 10000 levels.
  while (schema.is_object() && schema.find("not")) {
    // The child is moved into a local first, because it lives inside schema, which the next
    // assignment replaces.
    json::Value inner = std::move(*schema.find("not"));
    schema = std::move(inner);
  }
}

}  // namespace
}  // namespace vt::jcover
