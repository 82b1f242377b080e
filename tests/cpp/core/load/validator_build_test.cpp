#include "core/load/validator_build.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/load/schema_preparation.h"
#include "json/pointer.h"
#include "json/reader.h"
#include "json/writer.h"

namespace vt::core {
namespace {

using json::Value;
using jsonschema::Draft;

Value parse(const std::string& text) {
  auto parsed = json::parse_json_text(text);
  if (!parsed.ok()) ADD_FAILURE() << parsed.message() << " in " << text;
  return parsed.ok() ? *parsed : Value();
}

std::string compact(const Value& v) { return json::write_compact(v); }

// The value with every container below the root held shared, as a hydrated schema holds the
// definitions it references.
Value shared_below_root(const Value& v) {
  if (v.is_array()) {
    json::Array items;
    for (const Value& item : v.as_array()) items.push_back(Value::shared(shared_below_root(item)));
    return Value::array(std::move(items));
  }
  if (v.is_object()) {
    json::Object members;
    for (const auto& [key, child] : v.as_object())
      members.emplace_back(key, Value::shared(shared_below_root(child)));
    return Value::object(std::move(members));
  }
  return v;
}

// Runs a preparing walk on the plain input and on the input held in shared parts: both give
// `expected`, and the shared parts, which other schemas hold too, are left as they were. The
// same holds for schemas holding the same parts one after the other, where what was learnt of
// the parts is kept between them.
template <typename Walk>
void expect_prepared(Walk walk, const std::string& input, const std::string& expected) {
  Value plain = parse(input);
  walk(plain, nullptr);
  EXPECT_EQ(compact(plain), compact(parse(expected))) << input;
  Value schema = shared_below_root(parse(input));
  const Value other_holder = schema;
  walk(schema, nullptr);
  EXPECT_EQ(compact(schema), compact(parse(expected))) << "shared: " << input;
  EXPECT_EQ(compact(other_holder), compact(parse(input))) << "shared: " << input;
  SharedPartChecks checks;
  for (int holder = 0; holder < 2; ++holder) {
    Value same_parts = other_holder;
    walk(same_parts, &checks);
    EXPECT_EQ(compact(same_parts), compact(parse(expected))) << "shared, holder " << holder << ": " << input;
  }
  EXPECT_EQ(compact(other_holder), compact(parse(input))) << "shared: " << input;
}

const char* draft_name(Draft draft) { return draft == Draft::draft4 ? "draft 4" : "draft 2020-12"; }

TEST(SchemaDraft, FollowsTheDocumentDialect) {
  EXPECT_EQ(schema_draft(SchemaDialect::swagger2), Draft::draft4);
  EXPECT_EQ(schema_draft(SchemaDialect::openapi30), Draft::draft4);
  EXPECT_EQ(schema_draft(SchemaDialect::openapi31), Draft::draft2020_12);
}

// ---- preparation ----

struct PrepareCase {
  const char* input;
  const char* expected;
};

TEST(StripXmlObjects, RemovesXmlFromSchemasOnly) {
  const std::vector<PrepareCase> cases = {
      {R"({"xml": {"name": "a"}, "type": "string"})", R"({"type": "string"})"},
      {R"({"properties": {"a": {"xml": {}, "type": "integer"}}, "xml": {"wrapped": true}})",
       R"({"properties": {"a": {"type": "integer"}}})"},
      // A property that is named "xml" is a property, not a hint.
      {R"({"properties": {"xml": {"type": "string", "xml": {}}}})",
       R"({"properties": {"xml": {"type": "string"}}})"},
      {R"({"items": {"xml": 1, "items": [{"xml": 2}, [{"xml": 3}]]}})",
       R"({"items": {"items": [{}, [{}]]}})"},
      {R"({"allOf": [{"xml": 1}], "anyOf": [{"xml": 1}], "oneOf": [{"xml": 1, "not": {"xml": 1}}]})",
       R"({"allOf": [{}], "anyOf": [{}], "oneOf": [{"not": {}}]})"},
      {R"({"if": {"xml": 1}, "then": {"xml": 1}, "else": {"xml": 1}, "contains": {"xml": 1},
           "additionalProperties": {"xml": 1}, "patternProperties": {"^a": {"xml": 1}},
           "definitions": {"D": {"xml": 1}}})",
       R"({"if": {}, "then": {}, "else": {}, "contains": {}, "additionalProperties": {},
           "patternProperties": {"^a": {}}, "definitions": {"D": {}}})"},
      {R"({"components": {"schemas": {"A": {"xml": 1, "properties": {"b": {"xml": 2}}}}, "other": {"B": {"xml": 3}}}})",
       R"({"components": {"schemas": {"A": {"properties": {"b": {}}}}, "other": {"B": {"xml": 3}}}})"},
      // Members that are not listed are not descended.
      {R"({"$defs": {"A": {"xml": 1}}, "prefixItems": [{"xml": 1}], "propertyNames": {"xml": 1},
           "dependentSchemas": {"a": {"xml": 1}}})",
       R"({"$defs": {"A": {"xml": 1}}, "prefixItems": [{"xml": 1}], "propertyNames": {"xml": 1},
           "dependentSchemas": {"a": {"xml": 1}}})"},
      // Lists and maps of the wrong kind are not descended either.
      {R"({"allOf": {"xml": 1}, "properties": [{"xml": 1}]})",
       R"({"allOf": {"xml": 1}, "properties": [{"xml": 1}]})"},
      {R"([{"xml": 1}, {"a": 1}])", R"([{}, {"a": 1}])"},
      {R"("xml")", R"("xml")"},
  };
  for (const auto& c : cases) expect_prepared(strip_xml_objects, c.input, c.expected);
}

// A schema holding definitions shared with the load's other schemas: a walk copies the parts
// it changes, along the way to the change only; every other part stays the very block it was,
// also where the container of the definitions is itself a shared block holding them.
TEST(SchemaPreparation, PartsWithNothingToChangeStayShared) {
  using Walk = void (*)(Value&, SharedPartChecks*);
  struct Case {
    const char* name;
    Walk walk;
    const char* changed;  // a part with something to strip, deep inside
    const char* kept;     // one with nothing to strip
  };
  const Case cases[] = {
      {"xml", strip_xml_objects, R"({"properties": {"a": {"items": {"xml": {}}}}})",
       R"({"properties": {"a": {"items": {"type": "string"}}}, "title": "xml"})"},
      {"readOnly", strip_read_only_properties,
       R"({"properties": {"a": {"items": {"properties": {"b": {"readOnly": true}}}}}})",
       R"({"properties": {"a": {"readOnly": false}, "b": {"readOnly": "true"}}})"},
  };
  for (const auto& [c, shared_container] : {std::pair{cases[0], false}, std::pair{cases[0], true},
                                            std::pair{cases[1], false}, std::pair{cases[1], true}}) {
    SCOPED_TRACE(shared_container ? "container shared" : "container plain");
    const Value changed = Value::shared(parse(c.changed));
    const Value kept = Value::shared(parse(c.kept));
    auto container = [&](Value members) {
      return shared_container ? Value::shared(std::move(members)) : members;
    };
    const Value schema = Value::object(
        {{"items", kept},
         {"not", changed},
         {"properties", Value::object({{"c", changed}, {"k", kept}})},
         {"components",
          container(Value::object({{"schemas", Value::object({{"C", changed}, {"K", kept}})}}))}});
    // A shared container with nothing to change in any part it holds stays the very block.
    const Value untouched = Value::object(
        {{"not", changed},
         {"components", container(Value::object({{"schemas", Value::object({{"K", kept}})}}))}});
    SharedPartChecks checks;
    for (SharedPartChecks* with : {static_cast<SharedPartChecks*>(nullptr), &checks, &checks}) {
      Value prepared = schema;
      c.walk(prepared, with);
      Value other = untouched;
      c.walk(other, with);
      if (shared_container) {
        EXPECT_EQ(&std::as_const(other).find("components")->held(), &untouched.find("components")->held())
            << c.name;
      }
      for (const char* pointer : {"/items", "/properties/k", "/components/schemas/K"}) {
        const Value* at = json::resolve_pointer(prepared, pointer);
        ASSERT_NE(at, nullptr) << c.name << " " << pointer;
        EXPECT_EQ(&at->held(), &kept.held()) << c.name << " " << pointer;
      }
      for (const char* pointer : {"/not", "/properties/c", "/components/schemas/C"}) {
        const Value* at = json::resolve_pointer(prepared, pointer);
        ASSERT_NE(at, nullptr) << c.name << " " << pointer;
        EXPECT_NE(&at->held(), &changed.held()) << c.name << " " << pointer;
        EXPECT_NE(compact(*at), compact(changed)) << c.name << " " << pointer;
      }
    }
    EXPECT_EQ(compact(changed), compact(parse(c.changed))) << c.name;
  }
}

// Both walks learn from one set of checks, in either order: what one walk's question taught the
// checks about a part answers the other walk's question about it rightly, also for parts found
// inside other shared parts.
TEST(SchemaPreparation, BothWalksShareWhatTheChecksLearnt) {
  const char* const parts[] = {
      R"({"properties": {"a": {"xml": {"name": "x"}}}})",                    // xml only
      R"({"properties": {"a": {"type": "string", "readOnly": true}}})",      // read-only only
      R"({"properties": {"a": {"xml": {}, "readOnly": true}, "b": {}}})",    // both in one object
      R"({"items": {"xml": {}}, "properties": {"r": {"readOnly": true}}})",  // both, apart
      R"({"properties": {"a": {"type": "string", "readOnly": false}}})",     // neither
  };
  using Walk = void (*)(Value&, SharedPartChecks*);
  const std::pair<Walk, Walk> orders[] = {{strip_xml_objects, strip_read_only_properties},
                                          {strip_read_only_properties, strip_xml_objects}};
  for (std::size_t outer = 0; outer < std::size(parts); ++outer) {
    for (std::size_t inner = 0; inner < std::size(parts); ++inner) {
      // A definition holding another one, as a referenced definition holds the ones it references.
      Value nested = parse(parts[outer]);
      nested.insert("allOf", Value::array({Value::shared(parse(parts[inner]))}));
      const Value held = Value::shared(nested);
      const Value schema = Value::object({{"not", held}, {"properties", Value::object({{"p", held}})}});
      for (const auto& [first, second] : orders) {
        SCOPED_TRACE(std::string(parts[outer]) + " holding " + parts[inner] +
                     (first == strip_xml_objects ? ", xml first" : ", readOnly first"));
        Value expected = schema;
        first(expected, nullptr);
        second(expected, nullptr);
        SharedPartChecks checks;
        Value prepared = schema;
        first(prepared, &checks);
        second(prepared, &checks);
        EXPECT_EQ(compact(prepared), compact(expected));
        // A second schema holding the same parts is answered from what the checks kept.
        Value again = schema;
        second(again, &checks);
        first(again, &checks);
        EXPECT_EQ(compact(again), compact(expected));
      }
    }
  }
}

TEST(StripReadOnlyProperties, RemovesThemFromPropertiesAndRequired) {
  const std::vector<PrepareCase> cases = {
      {R"({"type": "object", "required": ["id", "name"], "properties": {
           "id": {"type": "integer", "readOnly": true}, "name": {"type": "string"}}})",
       R"({"type": "object", "required": ["name"], "properties": {"name": {"type": "string"}}})"},
      // Only the JSON boolean true counts, and only on the property's own schema.
      {R"({"properties": {"a": {"readOnly": "true"}, "b": {"readOnly": false}, "c": {"$ref": "#/definitions/RO"}},
           "required": ["a", "b", "c"], "definitions": {"RO": {"readOnly": true}}})",
       R"({"properties": {"a": {"readOnly": "true"}, "b": {"readOnly": false}, "c": {"$ref": "#/definitions/RO"}},
           "required": ["a", "b", "c"], "definitions": {"RO": {"readOnly": true}}})"},
      // At any depth; every copy of the name leaves "required", other elements keep their order.
      {R"({"items": {"properties": {"a": {"readOnly": true}, "b": {}}, "required": ["b", "a", 1, "a", "z"]}})",
       R"({"items": {"properties": {"b": {}}, "required": ["b", 1, "z"]}})"},
      {R"({"components": {"schemas": {"P": {"properties": {"a": {"readOnly": true}}, "required": "a"}}}})",
       R"({"components": {"schemas": {"P": {"properties": {}, "required": "a"}}}})"},
      {R"([{"properties": {"a": {"readOnly": true}}}, {"x": {"properties": {"b": {"readOnly": true}}}}])",
       R"([{"properties": {}}, {"x": {"properties": {}}}])"},
      {R"({"properties": [{"readOnly": true}]})", R"({"properties": [{"readOnly": true}]})"},
      // A list emptied by the removal goes altogether; one that was empty already stays.
      {R"({"required": ["id"], "properties": {"id": {"readOnly": true}, "n": {}}})",
       R"({"properties": {"n": {}}})"},
      {R"({"required": [], "properties": {"id": {"readOnly": true}}})",
       R"({"required": [], "properties": {}})"},
  };
  for (const auto& c : cases) expect_prepared(strip_read_only_properties, c.input, c.expected);
}

TEST(BuildValidator, AnObjectWhoseRequiredPropertiesAreAllReadOnlyStillGetsADraft4Validator) {
  Value schema = parse(
      R"({"type": "object", "required": ["id"], "properties": {"id": {"type": "integer", "readOnly": true}}})");
  auto build = build_validator(schema, jsonschema::Draft::draft4);
  ASSERT_TRUE(build.ok()) << build.error().message;
  EXPECT_TRUE(build.value().validator.is_valid(parse(R"({})")));
}

// An object of one member, built without copying the value.
Value wrap(std::string key, Value value) {
  json::Object members;
  members.emplace_back(std::move(key), std::move(value));
  return Value::object(std::move(members));
}

// The builds of one load hold their location texts in one interner, whichever worker's cache
// compiles them and whether a definition is shared or not.
TEST(BuildValidator, EveryCacheOfALoadHoldsItsTextsInTheLoadsInterner) {
  auto interner = std::make_shared<jsonschema::LocationInterner>();
  ValidatorCache first(interner);
  ValidatorCache second(interner);
  const Value definition = Value::shared(parse(R"({"type": "integer", "minimum": 1})"));
  for (ValidatorCache* cache : {&first, &second}) {
    Value schema = parse(R"({"$ref": "#/definitions/N"})");
    schema.insert("definitions", Value::object({{"N", definition}}));
    ValidatorBuildResult built = build_validator(schema, Draft::draft4, cache);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built.value().validator.location_interner(), interner);
    EXPECT_NE(built.value().validator.session_locations(), nullptr);
  }
  const std::size_t held = interner->size();
  interner->intern(std::string_view("/definitions/N/minimum"));
  EXPECT_EQ(interner->size(), held);  // compiled by both caches, held once
}

// The record a validator reports for the location `text` on `instance`, or null.
const void* reported_record(const jsonschema::Validator& validator, const Value& instance,
                            std::string_view text) {
  const void* record = nullptr;
  jsonschema::FunctionTraceSink sink([&](const jsonschema::InstanceLocation&,
                                         const jsonschema::SharedLocation& keyword,
                                         jsonschema::TraceOutcome) {
    if (*keyword == text) record = keyword.record();
  });
  validator.trace(instance, sink);
  return record;
}

// The loading threads of one load hold handles on one cache: a schema built through one handle
// is taken by the others, and a definition compiled for one schema serves the schemas of every
// handle (one record of each of its locations), also when the threads build at once.
TEST(ValidatorCache, ThreadsShareBuildsAndDefinitionsThroughTheirHandles) {
  constexpr int kThreads = 4;
  constexpr std::string_view kMinimum = "/definitions/N/minimum";
  const Value definition = Value::shared(parse(R"({"type": "integer", "minimum": 1})"));
  const char* const owns[] = {R"({"$ref": "#/definitions/N"})", R"({"items": {"$ref": "#/definitions/N"}})",
                              R"({"properties": {"n": {"$ref": "#/definitions/N"}}})"};
  const Value instances[] = {parse("0"), parse("[0]"), parse(R"({"n": 0})")};
  auto schema_of = [&](const char* own) {
    Value schema = parse(own);
    schema.insert("definitions", Value::object({{"N", definition}}));
    return schema;
  };

  {
    ValidatorCache cache;
    ValidatorCache other = cache.share();
    Value first = schema_of(owns[0]);
    Value second = schema_of(owns[1]);
    Value repeat = schema_of(owns[0]);
    ValidatorBuildResult a = build_validator(first, Draft::draft4, &cache);
    ValidatorBuildResult b = build_validator(second, Draft::draft4, &other);
    ValidatorBuildResult c = build_validator(repeat, Draft::draft4, &other);
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    EXPECT_EQ(reported_record(a.value().validator, instances[0], kMinimum),
              reported_record(b.value().validator, instances[1], kMinimum));
    EXPECT_EQ(c.value().validator.report_location_pool(), a.value().validator.report_location_pool());
  }

  ValidatorCache cache;
  std::vector<ValidatorCache> handles;
  for (int t = 0; t < kThreads; ++t) handles.push_back(cache.share());
  std::vector<std::vector<std::optional<ValidatorBuild>>> built(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (const char* own : owns) {
        Value schema = schema_of(own);
        ValidatorBuildResult result = build_validator(schema, Draft::draft4, &handles[t]);
        built[t].push_back(result.ok() ? std::optional<ValidatorBuild>(std::move(result).value())
                                       : std::nullopt);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::set<const void*> records;
  for (std::size_t i = 0; i < std::size(owns); ++i) {
    std::set<const jsonschema::LocationPool*> pools;
    for (int t = 0; t < kThreads; ++t) {
      ASSERT_TRUE(built[t][i].has_value());
      const jsonschema::Validator& validator = built[t][i]->validator;
      EXPECT_FALSE(validator.is_valid(instances[i])) << owns[i];
      records.insert(reported_record(validator, instances[i], kMinimum));
      pools.insert(validator.report_location_pool());
    }
    // Built again through any handle: one of the builds kept.
    Value again = schema_of(owns[i]);
    ValidatorBuildResult repeat = build_validator(again, Draft::draft4, &handles[i % kThreads]);
    ASSERT_TRUE(repeat.ok());
    EXPECT_EQ(pools.count(repeat.value().validator.report_location_pool()), 1u) << owns[i];
  }
  EXPECT_EQ(records.count(nullptr), 0u);
  Value later = schema_of(R"({"allOf": [{"$ref": "#/definitions/N"}]})");
  ValidatorBuildResult other = build_validator(later, Draft::draft4, &handles[0]);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(records.count(reported_record(other.value().validator, instances[0], kMinimum)), 1u);
}

TEST(SchemaPreparation, DeepSchemasDoNotExhaustTheStack) {
  const int depth = 100000;
  Value schema = wrap("xml", Value::object());
  for (int i = 0; i < depth; ++i) {
    Value level = wrap("not", std::move(schema));
    level.insert("xml", Value::object());
    level.insert("properties", wrap("ro", wrap("readOnly", Value::boolean(true))));
    schema = std::move(level);
  }
  strip_xml_objects(schema);
  strip_read_only_properties(schema);
  Value* node = &schema;
  int levels = 0;
  while (node != nullptr) {
    EXPECT_EQ(node->find("xml"), nullptr);
    if (const Value* properties = node->find("properties")) {
      EXPECT_EQ(properties->size(), 0u);
    }
    node = node->find("not");
    ++levels;
  }
  EXPECT_EQ(levels, depth + 1);
  // Dismantled level by level: destroying the chain at once would recurse as deep as it is.
  while (Value* inner = schema.find("not")) {
    Value next = std::move(*inner);
    schema = std::move(next);
  }
}

// ---- builds, pattern removal ----

struct PatternCase {
  const char* name;
  Draft draft;
  const char* schema;
  bool builds;
  std::vector<std::pair<const char*, const char*>> removed;  // location, value as JSON
  // The schema after the call; nullptr: the input schema.
  const char* after = nullptr;
  const char* message = nullptr;  // part of the build error's message
};

class BuildValidatorPatterns : public ::testing::TestWithParam<PatternCase> {};

TEST_P(BuildValidatorPatterns, RemovesAndRestoresFailingPatterns) {
  const PatternCase& c = GetParam();
  Value schema = parse(c.schema);
  ValidatorBuildResult result = build_validator(schema, c.draft);
  ASSERT_EQ(result.ok(), c.builds) << (result.ok() ? std::string("built") : result.error().message);
  if (result.ok()) {
    const auto& removed = result.value().removed_patterns;
    ASSERT_EQ(removed.size(), c.removed.size());
    for (std::size_t i = 0; i < removed.size(); ++i) {
      EXPECT_EQ(removed[i].location, c.removed[i].first);
      EXPECT_EQ(compact(removed[i].value), compact(parse(c.removed[i].second)));
    }
  } else if (c.message != nullptr) {
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
  }
  EXPECT_EQ(compact(schema), compact(parse(c.after != nullptr ? c.after : c.schema)));
}

// The same cases with the schema offered to the build instead of copied: it is taken over only
// by a build that took no pattern out and left none out, and whatever the caller then reads (its
// own schema, or the validator's once taken over) is the schema the copying build leaves.
TEST_P(BuildValidatorPatterns, AnOfferedSchemaIsTakenOverOnlyWhenKeptWhole) {
  const PatternCase& c = GetParam();
  Value schema = parse(c.schema);
  bool schema_taken = false;
  ValidatorBuildResult result = build_validator(schema, c.draft, nullptr, &schema_taken);
  ASSERT_EQ(result.ok(), c.builds) << (result.ok() ? std::string("built") : result.error().message);
  if (result.ok()) {
    ASSERT_EQ(result.value().removed_patterns.size(), c.removed.size());
  }
  EXPECT_EQ(schema_taken, c.builds && c.removed.empty());
  if (schema_taken) {
    EXPECT_TRUE(schema.is_null());
  }
  const Value& read = schema_taken ? result.value().validator.schema() : schema;
  EXPECT_EQ(compact(read), compact(parse(c.after != nullptr ? c.after : c.schema)));
}

const char* const kBadCode =
    R"({"type": "object", "properties": {"code": {"type": "string", "pattern": "["}}})";
const char* const kSixBad = R"({"properties": {
    "a": {"pattern": "["}, "b": {"pattern": "("}, "c": {"pattern": "*"},
    "d": {"pattern": "[z-a]"}, "e": {"pattern": "(?<"}, "f": {"pattern": "\\"}}})";

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildValidatorPatterns,
    ::testing::Values(
        PatternCase{
            "InvalidRegexDraft4", Draft::draft4, kBadCode, true, {{"/properties/code/pattern", R"("[")"}}},
        // 2020-12 checks only that a pattern is a string; the regex then fails to compile, at no
        // instance location, five times over.
        PatternCase{"InvalidRegexDraft2020", Draft::draft2020_12, kBadCode, false, {}},
        PatternCase{
            "TwoInvalidPatterns",
            Draft::draft4,
            R"({"properties": {"a": {"pattern": "["}, "b": {"properties": {"c": {"pattern": "("}}}}})",
            true,
            {{"/properties/a/pattern", R"("[")"}, {"/properties/b/properties/c/pattern", R"("(")"}}},
        PatternCase{"NumberAtTheRootDraft4",
                    Draft::draft4,
                    R"({"type": "string", "pattern": 5})",
                    true,
                    {{"/pattern", "5"}}},
        PatternCase{"NumberAtTheRootDraft2020",
                    Draft::draft2020_12,
                    R"({"type": "string", "pattern": 5})",
                    true,
                    {{"/pattern", "5"}}},
        // The location is all that is looked at: a property named "pattern" goes the same way.
        PatternCase{"PropertyNamedPattern",
                    Draft::draft4,
                    R"({"properties": {"pattern": 5, "ok": {}}})",
                    true,
                    {{"/properties/pattern", "5"}}},
        PatternCase{"EscapedLocation",
                    Draft::draft4,
                    R"({"properties": {"a/b~c": {"pattern": "["}}})",
                    true,
                    {{"/properties/a~1b~0c/pattern", R"("[")"}}},
        // Removals do not count against the five attempts.
        PatternCase{"SixInvalidPatterns",
                    Draft::draft4,
                    kSixBad,
                    true,
                    {{"/properties/a/pattern", R"("[")"},
                     {"/properties/b/pattern", R"("(")"},
                     {"/properties/c/pattern", R"("*")"},
                     {"/properties/d/pattern", R"("[z-a]")"},
                     {"/properties/e/pattern", R"("(?<")"},
                     {"/properties/f/pattern", R"("\\")"}}},
        // ... but after five of them, the first failure that removes nothing ends the build, and
        // the patterns stay removed.
        PatternCase{
            "SixInvalidPatternsThenAnotherFailure",
            Draft::draft4,
            R"({"nullable": "yes", "properties": {
                         "a": {"pattern": "["}, "b": {"pattern": "("}, "c": {"pattern": "*"},
                         "d": {"pattern": "[z-a]"}, "e": {"pattern": "(?<"}, "f": {"pattern": "\\"}}})",
            false,
            {},
            R"({"nullable": "yes", "properties": {"a": {}, "b": {}, "c": {}, "d": {}, "e": {}, "f": {}}})",
            "`nullable` value should be boolean"},
        PatternCase{"NullableNotBoolean",
                    Draft::draft4,
                    R"({"type": "string", "nullable": "yes"})",
                    false,
                    {},
                    nullptr,
                    "`nullable` value should be boolean"},
        PatternCase{"XNullableNotBoolean",
                    Draft::draft2020_12,
                    R"({"x-nullable": 1})",
                    false,
                    {},
                    nullptr,
                    "`nullable` value should be boolean"},
        PatternCase{"OtherMetaSchemaViolation", Draft::draft4, R"({"type": 5})", false, {}},
        PatternCase{"ValidPatternKept",
                    Draft::draft2020_12,
                    R"({"type": "string", "pattern": "^[a-z]+$"})",
                    true,
                    {}},
        // A reference leads the compiler where the meta-schema check does not look: a pattern
        // there that the check would refuse goes as it does inline, at its own location.
        PatternCase{"BehindAComponentReference",
                    Draft::draft4,
                    R"({"$ref": "#/components/schemas/Q", "components": {"schemas": {"Q": {"type": "object",
                        "properties": {"code": {"type": "string", "pattern": "["}}}}}})",
                    true,
                    {{"/components/schemas/Q/properties/code/pattern", R"("[")"}}},
        PatternCase{"BehindReferencesIntoExtensions",
                    Draft::draft4,
                    R"({"properties": {"a": {"$ref": "#/x-defs/A"}, "b": {"$ref": "#/x-list/1"}},
                        "x-defs": {"A": {"pattern": 5}}, "x-list": [{}, {"pattern": "("}]})",
                    true,
                    {{"/x-defs/A/pattern", "5"}, {"/x-list/1/pattern", R"("(")"}}},
        // There only "pattern" keywords are left out: a property named so is a schema like any
        // other, and one that is no schema fails the build as anywhere else.
        PatternCase{
            "PropertyNamedPatternBehindAReference",
            Draft::draft4,
            R"({"$ref": "#/components/schemas/Q", "components": {"schemas": {"Q": {"properties": {"pattern": 5}}}}})",
            false,
            {},
            nullptr,
            "expected an object or a boolean"},
        PatternCase{"InlineAndBehindAReference",
                    Draft::draft4,
                    R"({"properties": {"a": {"pattern": "["}, "b": {"$ref": "#/components/schemas/B"}},
                        "components": {"schemas": {"B": {"pattern": "("}}}})",
                    true,
                    {{"/properties/a/pattern", R"("[")"}, {"/components/schemas/B/pattern", R"("(")"}}},
        PatternCase{"NumberBehindAReferenceDraft2020",
                    Draft::draft2020_12,
                    R"({"$ref": "#/components/schemas/Q", "components": {"schemas": {"Q": {"pattern": 5}}}})",
                    true,
                    {{"/components/schemas/Q/pattern", "5"}}},
        // What the check lets pass fails behind a reference as it fails inline: any string under
        // 2020-12, and under draft 4 a regular expression beyond what the engine compiles.
        PatternCase{
            "InvalidRegexBehindAReferenceDraft2020",
            Draft::draft2020_12,
            R"({"$ref": "#/components/schemas/Q", "components": {"schemas": {"Q": {"pattern": "["}}}})",
            false,
            {}},
        PatternCase{"UncompilableRegexDraft4",
                    Draft::draft4,
                    R"({"pattern": "(a){70000}"})",
                    false,
                    {},
                    nullptr,
                    "repetition bound"},
        PatternCase{
            "UncompilableRegexBehindAReferenceDraft4",
            Draft::draft4,
            R"({"$ref": "#/components/schemas/Q", "components": {"schemas": {"Q": {"pattern": "(a){70000}"}}}})",
            false,
            {},
            nullptr,
            "repetition bound"},
        // Preparation stays done whatever the outcome.
        PatternCase{
            "PreparedSchemaKept",
            Draft::draft4,
            R"({"xml": {"name": "x"}, "required": ["id", "code"], "properties": {"id": {"readOnly": true},
                        "code": {"pattern": "[", "xml": {}}}})",
            true,
            {{"/properties/code/pattern", R"("[")"}},
            R"({"required": ["code"], "properties": {"code": {"pattern": "["}}})"}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return std::string(info.param.name); });

TEST(BuildValidator, RemovalsAreBounded) {
  // A hundred broken patterns are taken out one by one; one more ends the build, with the
  // failure at that pattern, and the hundred stay removed.
  for (int count : {100, 101}) {
    SCOPED_TRACE(count);
    json::Object properties;
    for (int i = 0; i < count; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "p%03d", i);
      properties.emplace_back(name, wrap("pattern", Value::string("[")));
    }
    Value schema = wrap("properties", Value::object(std::move(properties)));
    ValidatorBuildResult result = build_validator(schema, Draft::draft4);
    if (count == 100) {
      ASSERT_TRUE(result.ok());
      EXPECT_EQ(result.value().removed_patterns.size(), 100u);
      EXPECT_EQ(result.value().removed_patterns.back().location, "/properties/p099/pattern");
      EXPECT_NE(schema.find("properties")->find("p099")->find("pattern"), nullptr);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().instance_location, "/properties/p100/pattern");
      EXPECT_EQ(schema.find("properties")->find("p099")->find("pattern"), nullptr);
      EXPECT_NE(schema.find("properties")->find("p100")->find("pattern"), nullptr);
    }
  }
}

// A definition with a broken pattern, held shared by the schemas of a load: each schema's
// validator lacks the pattern, the other holders keep the definition as it is, and what the
// schema shares besides stays shared (and compiled once, in the session).
TEST(BuildValidator, PatternsInSharedDefinitionsAreRemovedForTheSchemaAlone) {
  struct SharedCase {
    Draft draft;
    const char* container;  // where the document keeps its definitions
    const char* broken;
    const char* location;
    const char* instance;  // valid only without the pattern
    bool copied;           // the pattern is taken out of the schema's own copy of the definition
  };
  const std::vector<SharedCase> cases = {
      // Seen by the meta-schema check: taken out and put back.
      {Draft::draft4, "definitions", kBadCode, "/definitions/Q/properties/code/pattern", R"({"code": "["})",
       true},
      // Out of its sight: left out by the compiler, the definition untouched.
      {Draft::draft4, "x-components", kBadCode, "/x-components/Q/properties/code/pattern", R"({"code": "["})",
       false},
      {Draft::draft2020_12, "x-components", R"({"type": "string", "pattern": 5})", "/x-components/Q/pattern",
       R"("[")", false},
  };
  for (const SharedCase& c : cases) {
    SCOPED_TRACE(std::string(draft_name(c.draft)) + " " + c.container);
    const std::string prefix = std::string("#/") + c.container + "/";
    const Value broken = Value::shared(parse(c.broken));
    const Value sound = Value::shared(parse(R"({"type": "integer", "minimum": 1})"));
    ValidatorCache cache;
    // As hydration leaves it: the reference, and the definitions it reaches.
    auto schema_of = [&](json::Object definitions) {
      Value schema = Value::object({{"$ref", Value::string(prefix + definitions.back().first)}});
      schema.insert(c.container, Value::object(std::move(definitions)));
      return schema;
    };
    for (int round = 0; round < 2; ++round) {
      Value schema = schema_of({{"N", sound}, {"Q", broken}});
      ValidatorBuildResult built = build_validator(schema, c.draft, &cache);
      ASSERT_TRUE(built.ok()) << built.error().message;
      ASSERT_EQ(built.value().removed_patterns.size(), 1u);
      EXPECT_EQ(built.value().removed_patterns[0].location, c.location);
      EXPECT_TRUE(built.value().validator.is_valid(parse(c.instance)));
      const Value& definitions = *schema.find(c.container);
      EXPECT_EQ(&definitions.find("Q")->held() != &broken.held(), c.copied);
      // Left out by the compiler, the definition is still compiled once for all, in the session.
      EXPECT_EQ(built.value().validator.session_locations() != nullptr, !c.copied);
      EXPECT_EQ(compact(*definitions.find("Q")), compact(parse(c.broken)));  // the pattern is back
      EXPECT_EQ(&definitions.find("N")->held(), &sound.held());
      EXPECT_EQ(compact(broken), compact(parse(c.broken)));
    }
    Value schema = schema_of({{"N", sound}});
    ValidatorBuildResult built = build_validator(schema, c.draft, &cache);
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_TRUE(built.value().removed_patterns.empty());
    EXPECT_NE(built.value().validator.session_locations(), nullptr);
    EXPECT_FALSE(built.value().validator.is_valid(parse("0")));
  }
}

// Left out by the compiler in one compile, patterns behind references cost no attempt each, so
// the cap on removals does not apply to them: every one is listed, in pointer order.
TEST(BuildValidator, PatternsBehindReferencesAreNotBoundedByTheRemovalCap) {
  json::Object properties;
  json::Object definitions;
  for (int i = 0; i < 150; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "p%03d", i);
    properties.emplace_back(name, wrap("$ref", Value::string(std::string("#/x-defs/") + name)));
    definitions.emplace_back(name, wrap("pattern", Value::string("[")));
  }
  Value schema = wrap("properties", Value::object(std::move(properties)));
  schema.insert("x-defs", Value::object(std::move(definitions)));
  ValidatorBuildResult result = build_validator(schema, Draft::draft4);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& removed = result.value().removed_patterns;
  ASSERT_EQ(removed.size(), 150u);
  EXPECT_EQ(removed.front().location, "/x-defs/p000/pattern");
  EXPECT_EQ(removed.back().location, "/x-defs/p149/pattern");
}

TEST(BuildValidator, ErrorCarriesTheKeywordLocation) {
  Value schema = parse(R"({"properties": {"a": {"nullable": "yes"}}})");
  ValidatorBuildResult result = build_validator(schema, Draft::draft2020_12);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, "`nullable` value should be boolean");
  EXPECT_EQ(result.error().instance_location, "");
  EXPECT_EQ(result.error().schema_location, "/properties/a/nullable");
}

TEST(BuildValidator, CompiledValidatorLacksTheRemovedPattern) {
  Value schema = parse(kBadCode);
  ValidatorBuildResult result = build_validator(schema, Draft::draft4);
  ASSERT_TRUE(result.ok());
  const auto& validator = result.value().validator;
  EXPECT_TRUE(validator.is_valid(parse(R"({"code": "anything ["})")));
  EXPECT_FALSE(validator.is_valid(parse(R"({"code": 5})")));
}

// ---- what the compiled validator accepts ----

struct InstanceCase {
  const char* schema;
  const char* instance;
  bool valid;
};

void check_instances(const std::vector<InstanceCase>& cases) {
  for (Draft draft : {Draft::draft4, Draft::draft2020_12}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(draft_name(draft)) + ": " + c.schema + " against " + c.instance);
      Value schema = parse(c.schema);
      ValidatorBuildResult result = build_validator(schema, draft);
      ASSERT_TRUE(result.ok()) << result.error().message;
      EXPECT_EQ(result.value().validator.is_valid(parse(c.instance)), c.valid);
    }
  }
}

TEST(BuildValidatorKeywords, NullableAssertsAndAdmitsNullToItsType) {
  check_instances({
      {R"({"nullable": false})", "null", false},
      {R"({"nullable": false})", R"("null")", false},
      {R"({"nullable": false})", R"("NULL")", true},
      {R"({"nullable": false})", R"("Null")", true},
      {R"({"nullable": false})", R"("null ")", true},
      {R"({"nullable": false})", "0", true},
      {R"({"nullable": false})", "false", true},
      {R"({"nullable": true})", "null", true},
      {R"({"nullable": true})", R"("null")", true},
      {R"({"x-nullable": false})", "null", false},
      {R"({"x-nullable": true})", "null", true},
      // true lets null satisfy "type" of the same schema object, and nothing else.
      {R"({"type": "string", "nullable": true})", "null", true},
      {R"({"type": "string", "x-nullable": true})", "null", true},
      {R"({"type": ["integer", "string"], "nullable": true})", "null", true},
      {R"({"type": "string", "nullable": true})", "5", false},
      {R"({"type": "string", "nullable": false})", "null", false},
      {R"({"type": "string", "x-nullable": false})", "null", false},
      {R"({"type": "string"})", "null", false},
      {R"({"type": "string", "nullable": true, "enum": ["a"]})", "null", false},
      {R"({"type": "object", "nullable": true, "properties": {"a": {"type": "string"}}})", R"({"a": null})",
       false},
      {R"({"properties": {"a": {"type": "string", "nullable": true}}})", R"({"a": null})", true},
  });
}

// The keyword's judgement is traced for the examples dimension, but a value that differs from a
// documented example or default is as valid as any other.
TEST(BuildValidatorKeywords, ExamplesAndDefaultsNeverDecideValidity) {
  struct ExampleCase {
    const char* keyword;
    const char* value;
    const char* instance;
    bool equal;
  };
  const std::vector<ExampleCase> cases = {
      {"example", R"({"a": 1})", R"({"a": 1.0})", true},
      {"example", R"({"a": 1})", R"({"a": 1, "b": 2})", false},
      {"example", R"({"a": 1})", R"({"a": "1"})", false},
      {"example", "1e2", "100", true},
      {"example", R"("x")", R"("x")", true},
      {"example", R"("x")", R"("X")", false},
      {"example", "null", "null", true},
      {"example", "null", "false", false},
      {"default", "[1, 2]", "[1.0, 2e0]", true},
      {"default", "[1, 2]", "[2, 1]", false},
      {"default", "true", "1", false},
      {"default", "10", "5", false},
  };
  for (Draft draft : {Draft::draft4, Draft::draft2020_12}) {
    for (const ExampleCase& c : cases) {
      std::string text = std::string("{\"") + c.keyword + "\": " + c.value + "}";
      SCOPED_TRACE(std::string(draft_name(draft)) + ": " + text + " against " + c.instance);
      Value schema = parse(text);
      ValidatorBuildResult result = build_validator(schema, draft);
      ASSERT_TRUE(result.ok()) << result.error().message;
      const jsonschema::Validator& validator = result.value().validator;
      Value instance = parse(c.instance);
      EXPECT_TRUE(validator.is_valid(instance));
      EXPECT_FALSE(validator.validate(instance).has_value());
      std::vector<std::pair<std::string, jsonschema::TraceOutcome>> reports;
      jsonschema::FunctionTraceSink sink(
          [&](const jsonschema::InstanceLocation&, const jsonschema::SharedLocation& at,
              jsonschema::TraceOutcome outcome) { reports.emplace_back(*at, outcome); });
      EXPECT_TRUE(validator.trace(instance, sink));
      const std::string location = std::string("/") + c.keyword;
      const auto expected = c.equal ? jsonschema::TraceOutcome::valid : jsonschema::TraceOutcome::invalid;
      EXPECT_EQ(reports,
                (std::vector<std::pair<std::string, jsonschema::TraceOutcome>>{{location, expected}}));
    }
  }
}

TEST(BuildValidatorKeywords, Messages) {
  NullableKeyword not_nullable(false);
  EXPECT_EQ(not_nullable.validate(Value()), "instance is null but nullable=false");
  EXPECT_EQ(not_nullable.validate(Value::string("x")), std::nullopt);
  ExampleKeyword example(Value::number(std::int64_t{1}));
  EXPECT_EQ(example.validate(Value::string("1")), "Example does not match");
  EXPECT_EQ(example.validate(Value::number(std::string("1.0"))), std::nullopt);

  EXPECT_TRUE(make_example_keyword(parse(R"({"any": ["kind"]})"), "/example").ok());
  auto bad = make_nullable_keyword(Value::string("true"), "/nullable");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.message(), "`nullable` value should be boolean");
  EXPECT_TRUE(make_nullable_keyword(Value::boolean(false), "/nullable").ok());
}

struct FormatCase {
  const char* format;
  const char* instance;
  bool valid;
};

TEST(BuildValidatorFormats, CheckedUnderEveryDraft) {
  const std::vector<FormatCase> cases = {
      // Numbers: every instance is examined, and anything but a number fails.
      {"int32", R"("123")", false},
      {"int32", "true", false},
      {"int32", "null", false},
      {"int32", "2147483647", true},
      {"int32", "2147483648", false},
      {"int32", "-2147483648", true},
      {"int32", "-2147483649", false},
      {"int32", "2147483647.0", true},
      {"int32", "2147483648.0", false},
      {"int32", "1e3", true},
      {"int32", "1.5", false},
      {"int32", "-0", true},
      {"int64", "10000000000000000", true},
      {"int64", "1e16", false},
      {"int64", "9223372036854775807", true},
      {"int64", "9223372036854775808", false},
      {"int64", "-9223372036854775808", true},
      {"int64", "-9223372036854775809", false},
      {"int64", "9007199254740992", true},
      {"int64", "9007199254740993", true},     // read exactly
      {"int64", "9007199254740992.0", true},   // exactly 2^53
      {"int64", "9007199254740993.0", true},   // rounds to 2^53
      {"int64", "9007199254740994.0", false},  // beyond 2^53
      {"int64", "-9007199254740994.0", false},
      {"int64", "170141183460469231731687303715884105727", false},   // fits 128 bits: out of range
      {"int64", "1000000000000000000000000000000000000000", false},  // too long: through a double
      {"int64", "2.5e0", false},
      {"int64", "1e400", false},
      {"double", "1.5", true},
      {"double", "1e400", false},
      {"double", "-1e400", false},
      {"double", "1e-400", true},
      {"double", R"("1.5")", false},
      // Strings: other kinds are not examined.
      {"uuid", R"("123e4567-e89b-42d3-a456-426614174000")", true},
      {"uuid", R"("123E4567-E89B-12D3-C456-426614174000")", true},
      {"uuid", R"("123e4567-e89b-42d3-a456-42661417400")", false},
      {"uuid", R"("123e4567e-89b-42d3-a456-426614174000")", false},
      {"uuid", R"("123e4567-e89b-42d3-a456-42661417400g")", false},
      {"uuid", "123", true},
      {"uuid4", R"("123e4567-e89b-42d3-a456-426614174000")", true},
      {"uuid4", R"("123e4567-e89b-42d3-B456-426614174000")", true},
      {"uuid4", R"("123e4567-e89b-12d3-a456-426614174000")", false},
      {"uuid4", R"("123e4567-e89b-42d3-c456-426614174000")", false},
      {"uuid4", "[]", true},
      {"binary", R"("\u0000 not base64 %%")", true},
      {"byte", R"("not base64!")", true},
      {"byte", "5", true},
      {"duration", R"("P1D")", true},
      {"duration", R"("P1Y2M3DT4H5M6S")", true},
      {"duration", R"("P2W")", true},
      {"duration", R"("PT")", false},
      {"duration", R"("P1M1Y")", false},
      {"duration", "1", true},
      {"json-pointer", R"("/a~0b/~1")", true},
      {"json-pointer", R"("/a~2")", false},
      {"json-pointer", R"("a")", false},
      {"relative-json-pointer", R"("0#")", true},
      {"relative-json-pointer", R"("1/a")", true},
      {"relative-json-pointer", R"("01")", false},
      {"uri-reference", R"("../a?b#c")", true},
      {"uri-reference", R"("a b")", false},
      {"uri-template", R"("/users/{id}{?q,lang}")", true},
      {"uri-template", R"("/users/{id")", false},
      {"uri-template", R"("/a}b")", false},
      {"iri", R"("http://ex\u00e4mple.com/\u00e4")", true},
      {"iri", R"("\u00e4")", false},
      {"iri-reference", R"("\u00e4")", true},
      {"idn-hostname", R"("\u4f8b\u3048.\u30c6\u30b9\u30c8")", true},
      {"idn-hostname", R"("-bad-")", false},
      // A name nobody knows checks nothing.
      {"frobnicate", R"("anything")", true},
  };
  std::vector<InstanceCase> instances;
  std::vector<std::string> schemas;
  schemas.reserve(cases.size());
  for (const auto& c : cases) schemas.push_back(std::string(R"({"format": ")") + c.format + "\"}");
  for (std::size_t i = 0; i < cases.size(); ++i)
    instances.push_back({schemas[i].c_str(), cases[i].instance, cases[i].valid});
  check_instances(instances);
}

TEST(BuildValidator, PreparedSchemaValidatesLikeItsPlainForm) {
  check_instances({
      {R"({"xml": {"name": "x"}, "type": "string"})", R"("a")", true},
      {R"({"xml": {"name": "x"}, "type": "string"})", "1", false},
      // The read-only "id" is neither required nor checked any more.
      {R"({"type": "object", "required": ["id", "name"], "properties": {
           "id": {"type": "integer", "readOnly": true}, "name": {"type": "string"}}})",
       R"({"name": "n"})", true},
      {R"({"type": "object", "required": ["id", "name"], "properties": {
           "id": {"type": "integer", "readOnly": true}, "name": {"type": "string"}}})",
       R"({"id": 1})", false},
      {R"({"type": "object", "required": ["id", "name"], "properties": {
           "id": {"type": "integer", "readOnly": true}, "name": {"type": "string"}}})",
       R"({"name": "n", "id": "not an integer"})", true},
      // Read-only through "$ref" stays.
      {R"({"type": "object", "required": ["id"], "properties": {"id": {"$ref": "#/definitions/Id"}},
           "definitions": {"Id": {"type": "integer", "readOnly": true}}})",
       "{}", false},
  });
}

}  // namespace
}  // namespace vt::core
