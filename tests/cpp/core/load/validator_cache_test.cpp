// Sharing validators between equal schemas within a load: a repeat takes the earlier compiled
// form, and is in every other way the build it would have been on its own.
#include "core/load/validator_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/load/validator_build.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vt::core {
namespace {

using jsonschema::Draft;

json::Value parse(const std::string& text) { return json::parse_json_text(text).value(); }

struct CacheCase {
  const char* name;
  std::string first;
  Draft first_draft;
  std::string second;
  Draft second_draft;
  bool shared;  // the second build takes the first one's compiled form
};

TEST(ValidatorCache, RepeatsShareTheCompiledForm) {
  const std::vector<CacheCase> cases = {
      {"equal schemas", R"({"type": "string", "minLength": 1})", Draft::draft4,
       R"({"minLength": 1, "type": "string"})", Draft::draft4, true},
      // Preparation happens first: the schemas only differ in what it strips.
      {"equal once prepared", R"({"type": "object", "xml": {"name": "a"}})", Draft::draft4,
       R"({"type": "object"})", Draft::draft4, true},
      {"another draft", R"({"type": "string"})", Draft::draft4, R"({"type": "string"})", Draft::draft2020_12,
       false},
      {"another schema", R"({"type": "string"})", Draft::draft4, R"({"type": "integer"})", Draft::draft4,
       false},
      // A build that had to take a pattern out is never kept.
      {"refused pattern", R"({"type": "string", "pattern": "("})", Draft::draft4,
       R"({"type": "string", "pattern": "("})", Draft::draft4, false},
  };
  const std::vector<json::Value> instances = {parse("null"), parse("\"\""), parse("\"ab\""), parse("3"),
                                              parse("{}")};
  for (const CacheCase& c : cases) {
    ValidatorCache cache;
    json::Value first = parse(c.first);
    json::Value second = parse(c.second);
    json::Value alone = parse(c.second);
    ValidatorBuildResult a = build_validator(first, c.first_draft, &cache);
    ValidatorBuildResult b = build_validator(second, c.second_draft, &cache);
    ValidatorBuildResult reference = build_validator(alone, c.second_draft);
    ASSERT_TRUE(a.ok() && b.ok() && reference.ok()) << c.name;
    EXPECT_EQ(&a.value().validator.schema() == &b.value().validator.schema(), c.shared) << c.name;
    // Whether shared or not, the second build is the one it would have been alone.
    EXPECT_EQ(second, alone) << c.name;
    EXPECT_EQ(b.value().validator.draft(), reference.value().validator.draft()) << c.name;
    ASSERT_EQ(b.value().removed_patterns.size(), reference.value().removed_patterns.size()) << c.name;
    for (std::size_t i = 0; i < b.value().removed_patterns.size(); ++i) {
      EXPECT_EQ(b.value().removed_patterns[i].location, reference.value().removed_patterns[i].location)
          << c.name;
    }
    for (const json::Value& instance : instances) {
      auto got = b.value().validator.validate(instance);
      auto expected = reference.value().validator.validate(instance);
      ASSERT_EQ(got.has_value(), expected.has_value()) << c.name << " " << json::write_compact(instance);
      if (got) {
        EXPECT_EQ(got->message + got->schema_location, expected->message + expected->schema_location);
      }
    }
  }
}

// Every container below the root held shared, as hydrated schemas hold their definitions.
json::Value shared_below_root(const json::Value& v) {
  if (v.is_array()) {
    json::Array items;
    for (const json::Value& item : v.as_array())
      items.push_back(json::Value::shared(shared_below_root(item)));
    return json::Value::array(std::move(items));
  }
  if (v.is_object()) {
    json::Object members;
    for (const auto& [key, child] : v.as_object()) {
      members.emplace_back(key, json::Value::shared(shared_below_root(child)));
    }
    return json::Value::object(std::move(members));
  }
  return v;
}

// The hash keys the cache: equal values hash alike when they hold the same shared parts (in
// another load's cache too), a root held in place as its content, and values that differ only in
// where their pieces sit hash apart.
TEST(ValidatorCache, HashFollowsEqualityOfOwnPartsAndSharedBlocks) {
  const std::vector<std::string> values = {
      R"({"a": 1})",
      R"({"a": 2})",
      R"({"b": 1})",
      R"({"a": "b"})",
      R"({"b": "a"})",
      R"({"a": {}})",
      R"({"a": []})",
      R"([1, [2]])",
      R"([[1], 2])",
      R"([[1, 2]])",
      R"({"a": {"b": {}}, "c": {}})",
      R"({"a": {"b": {}, "c": {}}})",
      R"({"a": 1.0})",
      R"({"a": null, "b": true})",
      R"({"a": false, "b": null})",
      R"("a")",
      R"(1)",
      R"({})",
      R"([])",
  };
  ValidatorCache cache;
  std::vector<std::size_t> hashes;
  for (const std::string& text : values) {
    const json::Value plain = parse(text);
    const json::Value shared = shared_below_root(plain);
    const json::Value again = shared;  // holds the same parts
    const std::size_t hash = cache.hash(plain).value();
    EXPECT_EQ(cache.hash(json::Value::shared(plain)), hash) << text;
    EXPECT_EQ(ValidatorCache().hash(plain), hash) << text << ", another load";
    EXPECT_EQ(cache.hash(again), cache.hash(shared)) << text;
    EXPECT_EQ(ValidatorCache().hash(again), cache.hash(shared)) << text << ", another load";
    hashes.push_back(hash);
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    for (std::size_t j = i + 1; j < values.size(); ++j) {
      EXPECT_NE(hashes[i], hashes[j]) << values[i] << " and " << values[j];
    }
  }
}

// Only a schema's own part counts toward the most nodes a hash walks: past them the walk is
// given up, whatever the shared parts it holds weigh.
TEST(ValidatorCache, HashGivesUpPastTheMostOwnNodes) {
  // Nine nodes of its own: the root, four objects and a scalar in each.
  const json::Value own = parse(R"({"a": {"x": 1}, "b": {"x": 2}, "c": {"x": 3}, "d": {"x": 4}})");
  json::Object big;
  for (int i = 0; i < 100; ++i) big.emplace_back("p" + std::to_string(i), parse(R"({"type": "string"})"));
  const json::Value part = json::Value::object(std::move(big));
  json::Value holding = parse(R"({"$ref": "#/components/schemas/Big"})");
  holding.insert("components", json::Value::shared(part));
  ValidatorCache cache;
  const std::size_t unlimited_own = ValidatorCache().hash(own).value();
  const std::size_t unlimited_holding = ValidatorCache().hash(holding).value();
  for (std::size_t most : {0u, 8u, 9u, 10u}) {
    EXPECT_EQ(cache.hash(own, most).has_value(), most >= 9) << most;
  }
  EXPECT_EQ(cache.hash(own, 9), unlimited_own);
  // Two own nodes (the root and its "$ref"; the "components" member is the shared part itself),
  // however many the part has.
  EXPECT_EQ(cache.hash(holding, 1), std::nullopt);
  EXPECT_EQ(cache.hash(holding, 2), unlimited_holding);
}

}  // namespace
}  // namespace vt::core
