// The meta-schema check under a compile session: the parts that schemas hold shared are checked
// once per session, and every check gives what a check of the whole schema alone gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsonschema/validator.h"
#include "test_support.h"

namespace vt::jsonschema {
namespace {

using test_support::parse_json;

Options draft_options(Draft draft) {
  Options options;
  options.draft = draft;
  return options;
}

// Where a schema keeps definitions that the draft's meta-schema looks into.
const char* definitions_key(Draft draft) { return draft == Draft::draft4 ? "definitions" : "$defs"; }

// Each member of the object `text` held shared, as hydration holds a schema's definitions; a
// member "=A" holds the same part as the member A before it.
json::Value shared_members(const std::string& text) {
  json::Value parts = json::Value::object({});
  const json::Value parsed = parse_json(text);
  for (const auto& [name, value] : parsed.as_object()) {
    const bool same = value.is_string() && value.as_string().starts_with("=");
    parts.insert(name, same ? *parts.find(value.as_string().substr(1)) : json::Value::shared(value));
  }
  return parts;
}

std::string outcome(const BuildResult& result) {
  if (result.ok()) return "ok";
  const BuildError& e = result.error();
  return e.message + " | at " + e.instance_location + " | by " + e.schema_location;
}

struct CheckCase {
  const char* name;
  const char* own;    // the schema's own part; "@" members are replaced by shared parts
  const char* parts;  // an object: each member is held shared, under the definitions key and by "@" name
};

// `own` with the shared `parts` under the draft's definitions key, and every member of `own`
// whose value is a string starting with "@" replaced by the part of that name (itself shared).
json::Value assemble(const CheckCase& c, Draft draft, const json::Value& parts) {
  json::Value schema = parse_json(c.own);
  std::vector<std::pair<std::string, json::Value>> replaced;
  for (const auto& [key, value] : schema.as_object()) {
    if (value.is_string() && value.as_string().starts_with("@")) {
      replaced.emplace_back(key, *parts.find(value.as_string().substr(1)));
    } else if (value.is_array()) {
      json::Array items;
      bool any = false;
      for (const json::Value& item : value.as_array()) {
        if (item.is_string() && item.as_string().starts_with("@")) {
          items.push_back(*parts.find(item.as_string().substr(1)));
          any = true;
        } else {
          items.push_back(item);
        }
      }
      if (any) replaced.emplace_back(key, json::Value::array(std::move(items)));
    }
  }
  for (auto& [key, value] : replaced) schema.insert(key, std::move(value));
  schema.insert(definitions_key(draft), parts);
  return schema;
}

class MetaSchemaCheck : public ::testing::TestWithParam<Draft> {};

const CheckCase kCases[] = {
    {"all sound", R"({"$ref": "#/definitions/A"})",
     R"({"A": {"type": "object", "properties": {"x": {"type": "string"}, "y": {"$ref": "#/definitions/B"}}},
         "B": {"type": "array", "items": {"type": "integer", "minimum": 0}}})"},
    {"own part wrong", R"({"type": 5, "minLength": -1})",
     R"({"A": {"type": "object"}, "B": {"enum": [1, 2]}})"},
    {"a shared part wrong", R"({"maxLength": 3})",
     R"({"A": {"type": "object"}, "B": {"minLength": -1}, "C": {"type": "string"}})"},
    {"deep inside a shared part", R"({"type": "object"})",
     R"({"A": {"properties": {"x": {"items": {"type": "nope"}}}}})"},
    {"wrong both in the own part and in a part", R"({"required": "x"})",
     R"({"A": {"maximum": "high"}, "Z": {"type": "object"}})"},
    {"sound parts as subschemas", R"({"items": "@A", "additionalProperties": "@B", "properties": {"p": {}}})",
     R"({"A": {"type": "string"}, "B": {"type": "object", "properties": {"q": {"type": "integer"}}}})"},
    {"a wrong part as a subschema", R"({"items": "@A", "not": "@B"})",
     R"({"A": {"type": "string"}, "B": {"type": 7}})"},
    {"parts in a list", R"({"allOf": ["@A", "@B", "@A"], "anyOf": ["@B"]})",
     R"({"A": {"type": "string"}, "B": {"minItems": -2}})"},
    {"the same part under two names", R"({"oneOf": ["@A", "@B"]})",
     R"({"A": {"properties": {"x": {"uniqueItems": 1}}}, "B": "=A"})"},
};

// A session checks each case's parts once, whichever schema meets them first; every schema's
// outcome is the outcome of checking it alone.
TEST_P(MetaSchemaCheck, SharedPartsCheckedOnceGiveTheOutcomeOfTheWholeSchema) {
  const Draft draft = GetParam();
  const Options options = draft_options(draft);
  for (const CheckCase& c : kCases) {
    const json::Value parts = shared_members(c.parts);
    const json::Value schema = assemble(c, draft, parts);
    const std::string alone = outcome(compile(schema, options));

    // The parts met first by the schema itself, then again; and met first elsewhere.
    CompileSession session;
    EXPECT_EQ(outcome(compile(schema, options, &session)), alone) << c.name;
    EXPECT_EQ(outcome(compile(schema, options, &session)), alone) << c.name << ", again";
    CompileSession warm;
    (void)compile(json::Value::object({{definitions_key(draft), parts}}), options, &warm);
    (void)compile(json::Value::object({{"not", json::Value::object({{definitions_key(draft), parts}})}}),
                  options, &warm);
    EXPECT_EQ(outcome(compile(schema, options, &warm)), alone) << c.name << ", met elsewhere first";
  }
}

// Threads checking schemas that hold the same parts, with one session, each get the outcome of
// checking alone.
TEST_P(MetaSchemaCheck, ThreadsShareWhatTheSessionLearns) {
  const Draft draft = GetParam();
  const Options options = draft_options(draft);
  std::vector<json::Value> schemas;
  std::vector<std::string> expected;
  std::vector<json::Value> held;
  for (const CheckCase& c : kCases) {
    held.push_back(shared_members(c.parts));
    schemas.push_back(assemble(c, draft, held.back()));
    expected.push_back(outcome(compile(schemas.back(), options)));
  }
  CompileSession session;
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> seen(kThreads);
  test_support::run_at_once(kThreads, [&](int t) {
    for (int round = 0; round < 3; ++round) {
      for (std::size_t i = 0; i < schemas.size(); ++i) {
        const std::size_t at = (i + static_cast<std::size_t>(t)) % schemas.size();
        seen[t].push_back(std::to_string(at) + ": " + outcome(compile(schemas[at], options, &session)));
      }
    }
  });
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t k = 0; k < seen[t].size(); ++k) {
      const std::size_t at = (k % schemas.size() + static_cast<std::size_t>(t)) % schemas.size();
      EXPECT_EQ(seen[t][k], std::to_string(at) + ": " + expected[at]);
    }
  }
}

// A check stops evaluating past its budget of nodes, and what lies beyond counts as sound. A
// part checked once and passed over later still spends its share of the budget: the wrong
// definition after the many copies of a large part goes unseen with the session as without.
TEST_P(MetaSchemaCheck, PassingOverAPartSpendsItsShareOfTheBudget) {
  const Draft draft = GetParam();
  const Options options = draft_options(draft);
  json::Object properties;
  for (int i = 0; i < 60000; ++i)
    properties.emplace_back("p" + std::to_string(100000 + i), json::Value::object({}));
  const json::Value large =
      json::Value::shared(json::Value::object({{"properties", json::Value::object(std::move(properties))}}));
  json::Object definitions;
  for (int i = 10; i < 22; ++i) definitions.emplace_back("a" + std::to_string(i), large);
  // Comes after the copies: draft 4 refuses an empty "required", 2020-12 a negative "minLength".
  const json::Value wrong =
      parse_json(draft == Draft::draft4 ? R"({"required": []})" : R"({"minLength": -1})");
  definitions.emplace_back("zz", wrong);
  const json::Value schema =
      json::Value::object({{definitions_key(draft), json::Value::object(std::move(definitions))}});

  // Alone, the wrong definition is found; behind the copies, the budget runs out before it.
  const json::Value wrong_alone =
      json::Value::object({{definitions_key(draft), json::Value::object({{"zz", wrong}})}});
  ASSERT_FALSE(compile(wrong_alone, options).ok());
  const BuildResult whole = compile(schema, options);
  ASSERT_TRUE(whole.ok() || whole.error().instance_location.empty()) << outcome(whole);

  CompileSession session;
  EXPECT_EQ(outcome(compile(schema, options, &session)), outcome(whole));
  EXPECT_EQ(outcome(compile(schema, options, &session)), outcome(whole)) << "again";
}

INSTANTIATE_TEST_SUITE_P(Drafts, MetaSchemaCheck, ::testing::Values(Draft::draft4, Draft::draft2020_12),
                         [](const auto& info) {
                           return info.param == Draft::draft4 ? "Draft4" : "Draft2020";
                         });

}  // namespace
}  // namespace vt::jsonschema
