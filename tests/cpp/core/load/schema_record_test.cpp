#include <gtest/gtest.h>

#include <cctype>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "builders_fixture.h"
#include "core/load/schema_record.h"
#include "hydration/hydration.h"
#include "jcover/keyword_walk.h"
#include "jcover/marking.h"
#include "jcover/shared_part_cache.h"
#include "jcover/tracing.h"
#include "test_support.h"

namespace vt::core::testing {
namespace {

using jsonschema::Draft;

// "minLength" is an ordinary keyword, "[" a pattern the validator refuses.
constexpr std::string_view kSchema = R"({"type": "string", "minLength": 2, "pattern": "["})";

struct StepsCase {
  std::string label;
  bool all_valid_only = false;
  bool untraceable = false;
  // Before the walk "/minLength" is marked valid only; the walk runs unless this is false.
  std::optional<bool> before_walk;
  std::map<std::string, std::string> codes;  // pointer -> entry_code
};

class SchemaRecordMarks : public ::testing::TestWithParam<StepsCase> {};

TEST_P(SchemaRecordMarks, MarkInTheirOrder) {
  const StepsCase& c = GetParam();
  // Laid out now, and laid out when first used (which takes the load's shared parts).
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "now");
    ValidatorCache cache;
    SchemaRecordSteps steps;
    steps.draft = Draft::draft4;
    steps.references_resolve = deferred;
    if (deferred) steps.validators = &cache;
    steps.all_valid_only = c.all_valid_only;
    steps.untraceable = c.untraceable;
    if (c.before_walk) {
      steps.before_walk = [walk = *c.before_walk](const json::Value&, jcover::KeywordEntries& map) {
        jcover::mark_entry(map, "/minLength", jcover::EntryKind::keyword,
                           static_cast<std::uint8_t>(jcover::Polarity::valid_only));
        return walk;
      };
    }
    auto built = build_schema_record(parse(kSchema), steps);
    ASSERT_TRUE(built.ok()) << c.label;
    for (const auto& [pointer, code] : c.codes) {
      EXPECT_EQ(entry_code(built->keywords, pointer), code) << c.label << " " << pointer;
    }
    // The refused pattern is back in the kept schema; the validator never saw it.
    EXPECT_EQ(built->schema.get(), parse(kSchema)) << c.label;
    EXPECT_TRUE(built->validator.is_valid(parse(R"("[[")"))) << c.label;
    EXPECT_FALSE(built->validator.is_valid(parse(R"("a")"))) << c.label;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SchemaRecordMarks,
    ::testing::Values(StepsCase{"walk only",
                                false,
                                false,
                                std::nullopt,
                                {{"/type", "0/0"}, {"/minLength", "0/0"}, {"/pattern", "4/0"}}},
                      // Valid only for every keyword, except what the validator refused.
                      StepsCase{"all valid only",
                                true,
                                false,
                                std::nullopt,
                                {{"/type", "0/1"}, {"/minLength", "0/1"}, {"/pattern", "4/0"}}},
                      // Untraceable is the last word, over the refused pattern too.
                      StepsCase{"untraceable",
                                false,
                                true,
                                std::nullopt,
                                {{"/type", "4/1"}, {"/minLength", "4/1"}, {"/pattern", "4/1"}}},
                      // The walk keeps the marks set before it.
                      StepsCase{"marked, then walked",
                                false,
                                false,
                                true,
                                {{"/type", "0/0"}, {"/minLength", "0/1"}, {"/pattern", "4/0"}}},
                      // No walk: the marks and the refused pattern alone.
                      StepsCase{"marked, not walked",
                                false,
                                false,
                                false,
                                {{"/type", "-"}, {"/minLength", "0/1"}, {"/pattern", "4/0"}}}),
    [](const ::testing::TestParamInfo<StepsCase>& info) {
      std::string name;
      for (char ch : info.param.label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(SchemaRecord, XmlHintsAreReadBeforeTheValidatorStripsThem) {
  const json::Value schema =
      parse(R"({"type": "object", "properties": {"a": {"type": "string", "xml": {"attribute": true}}}})");
  for (bool asked : {true, false}) {
    SchemaRecordSteps steps;
    steps.xml_hints = asked;
    auto built = build_schema_record(schema, steps);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->xml_hints->contains("a"), asked);
    if (asked) {
      EXPECT_TRUE(built->xml_hints->at("a").attribute);
    }
    EXPECT_EQ(built->schema->find("properties")->find("a")->find("xml"), nullptr);
  }
}

TEST(SchemaRecord, AFileTypeIsCompiledAwayOnlyWhereAFieldMayBeAFile) {
  const json::Value schema = parse(R"({"type": "file"})");
  SchemaRecordSteps steps;
  steps.may_be_file = true;
  auto built = build_schema_record(schema, steps);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->schema.get(), schema);
  EXPECT_TRUE(built->validator.is_valid(parse("123")));

  steps.may_be_file = false;
  auto refused = build_schema_record(schema, steps);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, BuildError::Kind::validator_failed);
}

}  // namespace
}  // namespace vt::core::testing

namespace vt::core::testing {
namespace {

// Definitions a load's schemas share. "Pet" reaches itself and "Tag"; "Broken" holds a pattern
// draft 4 refuses. "Open" and "Wide" accept everything, and a reference to either is valid only,
// but "Open" holds a keyword that is not (draft 4 "items" of an empty schema).
constexpr std::string_view kDefinitions = R"({"components": {"schemas": {
  "Pet": {"type": "object", "required": ["name"], "additionalProperties": false,
          "properties": {"name": {"type": "string", "minLength": 1, "pattern": "^[a-z]*$"},
                         "age": {"type": "integer", "minimum": 0, "exclusiveMinimum": false},
                         "kind": {"enum": ["cat", "dog"]},
                         "tag": {"$ref": "#/components/schemas/Tag"},
                         "kids": {"type": "array", "items": {"$ref": "#/components/schemas/Pet"}}}},
  "Tag": {"type": ["string", "null"], "format": "byte", "maxLength": 8},
  "Any": {"description": "anything"},
  "Types": {"type": ["string", "number", "integer", "boolean", "object", "array", "null"]},
  "Loose": {"x-note": 1, "allOf": [{"$ref": "#/components/schemas/Types"}]},
  "Wide": {"properties": {"x": {"description": "anything"}}},
  "Open": {"properties": {"x": {"$ref": "#/components/schemas/Any"}}, "items": [{}]},
  "Broken": {"type": "string", "pattern": "["},
  "Named": {"type": "object", "propertyNames": {"type": "string", "maxLength": 3}},
  "Tricky": {"properties": {"propertyNames": {"type": "string"}}}
}}})";

struct PartsCase {
  std::string label;
  std::string_view fragment;
  Draft draft = Draft::draft4;
  bool all_valid_only = false;
  bool untraceable = false;
  bool string_marks = false;    // the marks of a string-only parameter, before the walk
  bool shared = true;           // put together from shared parts, or walked whole
  bool property_names = false;  // the marks of "propertyNames" subschemas, before the walk
};

// Every entry as one line: kind, polarity, its companions and members by pointer.
std::map<std::string, std::string> describe(const jcover::KeywordMap& map) {
  const jcover::KeywordLayout& layout = map.layout();
  std::map<std::string, std::string> lines;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    std::string line = entry_code(map, layout.pointer(i));
    line += layout.is_enum(i) ? " enum" : "";
    for (std::uint32_t companion : layout.companions(i))
      line += " c:" + std::string(layout.pointer(companion));
    for (std::uint32_t member : layout.member_entries(i)) {
      line += " m:" + (member == jcover::KeywordLayout::kNone ? std::string("-")
                                                              : std::string(layout.pointer(member)));
    }
    if (layout.members(i) != nullptr) line += " n:" + std::to_string(layout.members(i)->size());
    lines[std::string(layout.pointer(i))] = line;
  }
  lines["(keywords)"] = std::to_string(layout.keyword_count());
  return lines;
}

std::map<std::string, std::string> counters(const jcover::KeywordMap& map) {
  std::map<std::string, std::string> out;
  for (const auto& [pointer, entry] : map) {
    out[std::string(pointer)] = std::to_string(entry.valid) + "/" + std::to_string(entry.invalid) + "/" +
                                std::to_string(entry.not_applicable) +
                                (entry.covered_at != 0.0 ? " full" : "");
  }
  return out;
}

class SchemaRecordParts : public ::testing::TestWithParam<PartsCase> {};

// A schema reaching shared definitions takes their entries built once for the load; what it
// ends with, and what tracing makes of it, is what walking it whole gives.
TEST_P(SchemaRecordParts, SameAsWalkedWhole) {
  const PartsCase& c = GetParam();
  const json::Value document = parse(kDefinitions);
  hydration::SharedTargets targets;
  ValidatorCache cache;
  auto steps_for = [&](ValidatorCache* validators) {
    SchemaRecordSteps steps;
    steps.draft = c.draft;
    steps.validators = validators;
    steps.all_valid_only = c.all_valid_only;
    steps.untraceable = c.untraceable;
    if (c.string_marks) {
      steps.before_walk = [](const json::Value& schema, jcover::KeywordEntries& map) {
        jcover::mark_string_only_constraints(schema, schema, map, "");
        return true;
      };
    }
    if (c.property_names) {
      steps.before_walk = [validators](const json::Value& schema, jcover::KeywordEntries& map) {
        jcover::mark_property_name_entries(schema, map,
                                           validators ? validators->shared_parts().get() : nullptr);
        return true;
      };
    }
    return steps;
  };
  // An earlier schema of the load built the parts of every definition but "Broken".
  auto earlier = hydration::hydrate(parse(R"({"anyOf": [{"$ref": "#/components/schemas/Pet"},
                                                      {"$ref": "#/components/schemas/Loose"}]})"),
                                    document, &targets);
  ASSERT_TRUE(earlier.ok());
  ASSERT_TRUE(build_schema_record(std::move(earlier).value(), steps_for(&cache)).ok());

  auto hydrated = hydration::hydrate(parse(c.fragment), document, &targets);
  ASSERT_TRUE(hydrated.ok()) << c.label;
  auto shared = build_schema_record(hydrated.value(), steps_for(&cache));
  // The same, laid out when first used.
  SchemaRecordSteps deferred_steps = steps_for(&cache);
  deferred_steps.references_resolve = true;
  auto deferred = build_schema_record(hydrated.value(), deferred_steps);
  auto whole = build_schema_record(std::move(hydrated).value(), steps_for(nullptr));
  ASSERT_TRUE(shared.ok() && whole.ok() && deferred.ok()) << c.label;
  EXPECT_EQ(shared->keywords.layout().part_count() > 0, c.shared) << c.label;
  EXPECT_EQ(whole->keywords.layout().part_count(), 0u) << c.label;
  EXPECT_EQ(describe(shared->keywords), describe(whole->keywords)) << c.label;
  // Every entry is found by its text, a part's too; a text below a part without an entry is not.
  const jcover::KeywordLayout& layout = shared->keywords.layout();
  for (std::size_t i = 0; i < layout.size(); ++i)
    EXPECT_EQ(layout.find(layout.pointer(i)), i) << layout.pointer(i);
  for (std::string_view absent : {"/components/schemas/Pet/properties/none", "/components/schemas/Pet/type/9",
                                  "/components/schemas", "/nothing"}) {
    EXPECT_EQ(layout.find(absent), jcover::KeywordLayout::kNone) << c.label << " " << absent;
  }

  for (std::string_view instance :
       {R"({"name": "abc", "age": 3, "kind": "cat", "tag": "AAAA", "kids": [{"name": "x", "tag": null}]})",
        R"({"name": "", "age": 0, "kind": "cow", "tag": 5, "kids": [{"kids": [{}]}], "more": 1})",
        R"("text")", "7", "null", R"([{"name": "Q"}])"}) {
    jcover::trace_value(shared->keywords, parse(instance), shared->validator, 1.0);
    jcover::trace_value(whole->keywords, parse(instance), whole->validator, 1.0);
    jcover::trace_value(deferred->keywords, parse(instance), deferred->validator, 1.0);
  }
  EXPECT_EQ(counters(shared->keywords), counters(whole->keywords)) << c.label;
  EXPECT_EQ(counters(deferred->keywords), counters(whole->keywords)) << c.label;
  EXPECT_EQ(describe(deferred->keywords), describe(whole->keywords)) << c.label;
  // Traced, the composed layout reads its entries from tables joined in one piece: the same.
  EXPECT_EQ(describe(shared->keywords), describe(whole->keywords)) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Schemas, SchemaRecordParts,
    ::testing::Values(
        PartsCase{"reference", R"({"$ref": "#/components/schemas/Pet"})"},
        PartsCase{"own keywords beside", R"({"type": "array", "items": {"$ref": "#/components/schemas/Pet"},
                                            "maxItems": 3})",
                  Draft::draft2020_12},
        PartsCase{"all valid only", R"({"$ref": "#/components/schemas/Pet"})", Draft::draft4, true},
        PartsCase{"untraceable", R"({"$ref": "#/components/schemas/Pet"})", Draft::draft4, false, true},
        // Every keyword of the schema and its parts is valid only: the root is raised.
        PartsCase{"raised through parts", R"({"$ref": "#/components/schemas/Wide"})", Draft::draft2020_12},
        PartsCase{"all types", R"({"$ref": "#/components/schemas/Loose"})", Draft::draft2020_12},
        // Its own keyword is valid only, but a part's is not: the root stays as it is.
        PartsCase{"kept by a part", R"({"$ref": "#/components/schemas/Open"})"},
        // Its own marks reach into "Tag": walked whole.
        PartsCase{"marks in a part", R"({"$ref": "#/components/schemas/Tag"})", Draft::draft4, false, false,
                  true, false},
        PartsCase{"refused pattern in a part", R"({"$ref": "#/components/schemas/Broken"})", Draft::draft4,
                  false, false, false, false},
        // Marked in "Named": walked whole. No "propertyNames" reaches "Pet": nothing marked.
        PartsCase{"property names in a part", R"({"$ref": "#/components/schemas/Named"})",
                  Draft::draft2020_12, false, false, false, false, true},
        PartsCase{"no property names", R"({"$ref": "#/components/schemas/Pet"})", Draft::draft2020_12, false,
                  false, false, true, true},
        // References to definitions judged by following their own references ("Loose", by the
        // earlier schema; "Wide" here, then again for the second reference): the load's verdicts.
        PartsCase{"verdicts kept for the load", R"({"items": {"$ref": "#/components/schemas/Loose"},
                                                   "properties": {"w": {"$ref": "#/components/schemas/Wide"},
                                                                  "v": {"$ref": "#/components/schemas/Open"}},
                                                   "not": {"$ref": "#/components/schemas/Any"}})"},
        // A reference into a definition: "Pet" and its member overlap.
        PartsCase{"nested targets", R"({"allOf": [{"$ref": "#/components/schemas/Pet"},
                                                  {"$ref": "#/components/schemas/Pet/properties/name"}]})",
                  Draft::draft4, false, false, false, false}),
    [](const ::testing::TestParamInfo<PartsCase>& info) {
      std::string name;
      for (char ch : info.param.label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

// The parts a schema with one shared target reaches are kept from the first such schema; a later
// one whose copy of a part it reaches is its own (changed in preparing it) is walked whole.
TEST(SharedPartCache, AKeptReachServesOnlyWhereEachReferenceLeadsWhereItLed) {
  const json::Value document = parse(kDefinitions);
  hydration::SharedTargets targets;
  ValidatorCache cache;
  SchemaRecordSteps steps;
  steps.draft = Draft::draft2020_12;
  steps.validators = &cache;
  auto hydrated = hydration::hydrate(parse(R"({"$ref": "#/components/schemas/Pet"})"), document, &targets);
  ASSERT_TRUE(hydrated.ok());
  json::Value changed = hydrated.value();
  changed.find("components")->find("schemas")->insert("Tag", parse(R"({"type": "string", "maxLength": 2})"));
  json::Value again = hydrated.value();
  again.insert("description", json::Value::string("the same parts, kept"));
  // A container that lacks the part a reference led to, and one where a member before it in key
  // order is its own: the parts serve only where every reference still leads where it led.
  json::Value missing = hydrated.value();
  missing.find("components")->find("schemas")->erase("Tag");
  json::Value beside = hydrated.value();
  beside.find("components")->find("schemas")->insert("Pea", parse(R"({"type": "integer"})"));

  for (const json::Value* schema : {&hydrated.value(), &again, &changed, &beside, &missing}) {
    auto shared = build_schema_record(*schema, steps);
    SchemaRecordSteps alone = steps;
    alone.validators = nullptr;
    auto whole = build_schema_record(*schema, alone);
    ASSERT_EQ(shared.ok(), whole.ok());
    if (!whole.ok()) {
      EXPECT_EQ(schema, &missing);
      continue;
    }
    EXPECT_EQ(shared->keywords.layout().part_count() > 0, schema != &changed);
    EXPECT_EQ(describe(shared->keywords), describe(whole->keywords));
  }
}

// Uses of one composed layout traced on several threads at once, the first traces joining the
// layout's tables meanwhile: each use counts what the schema walked whole counts.
// Laid out when first used, the threads' first traces also make the layout, once.
TEST(SharedPartCache, UsesTracedOnSeveralThreadsAtOnceCountAsAlone) {
  for (bool deferred : {false, true}) {
    SCOPED_TRACE(deferred ? "deferred" : "now");
    constexpr int kThreads = 6;
    const json::Value document = parse(kDefinitions);
    hydration::SharedTargets targets;
    ValidatorCache cache;
    SchemaRecordSteps steps;
    steps.draft = Draft::draft2020_12;
    auto hydrated = hydration::hydrate(
        parse(R"({"type": "array", "items": {"$ref": "#/components/schemas/Pet"}})"), document, &targets);
    ASSERT_TRUE(hydrated.ok());
    auto whole = build_schema_record(hydrated.value(), steps);
    steps.validators = &cache;
    steps.references_resolve = deferred;
    auto shared = build_schema_record(std::move(hydrated).value(), steps);
    ASSERT_TRUE(shared.ok() && whole.ok());
    // Every use shares the first's layout, made or not; laid out when first used, the validator
    // is compiled then too.
    std::vector<jcover::KeywordMap> uses(kThreads, shared->keywords);
    EXPECT_EQ(shared->validator.waiting(), deferred);
    if (!deferred) {
      ASSERT_GT(shared->keywords.layout().part_count(), 0u);
    }

    const std::vector<json::Value> instances = {
        parse(R"([{"name": "abc", "age": 3, "kind": "cat", "tag": "AAAA"}])"),
        parse(R"([{"name": 5, "kind": "cow", "kids": [{"name": "x"}]}, 7, {"age": "old"}])"),
    };
    for (const json::Value& instance : instances)
      jcover::trace_value(whole->keywords, instance, whole->validator, 1.0);
    const std::map<std::string, std::string> expected = counters(whole->keywords);

    test_support::run_at_once(kThreads, [&](int t) {
      for (const json::Value& instance : instances)
        jcover::trace_value(uses[t], instance, shared->validator, 1.0);
    });
    for (int t = 0; t < kThreads; ++t) {
      EXPECT_EQ(counters(uses[t]), expected) << "thread " << t;
      EXPECT_EQ(&uses[t].layout(), &shared->keywords.layout()) << "thread " << t;
    }
    EXPECT_GT(shared->keywords.layout().part_count(), 0u);
    EXPECT_EQ(describe(uses[0]), describe(whole->keywords));
    EXPECT_FALSE(shared->validator.waiting());
  }
}

// A location of a shared part numbered after the parts were bound (another thread's copy of the
// same definition) is found by its text: the entry its text names, none where it names none.
TEST(SharedPartCache, ASharedLocationBoundLaterIsFoundByItsText) {
  const json::Value document = parse(kDefinitions);
  hydration::SharedTargets targets;
  ValidatorCache cache;
  SchemaRecordSteps steps;
  steps.draft = Draft::draft2020_12;
  steps.validators = &cache;
  auto hydrated =
      hydration::hydrate(parse(R"({"items": {"$ref": "#/components/schemas/Pet"}})"), document, &targets);
  ASSERT_TRUE(hydrated.ok());
  auto built = build_schema_record(std::move(hydrated).value(), steps);
  ASSERT_TRUE(built.ok());
  const jcover::KeywordLayout& layout = built->keywords.layout();
  ASSERT_GT(layout.part_count(), 0u);
  ASSERT_TRUE(layout.bound_to(built->validator));

  std::deque<jsonschema::PooledLocation> later;
  for (std::size_t i = 0; i < layout.size(); ++i) {
    later.push_back(
        {&layout.pointer(i), jsonschema::kSessionLocation | static_cast<std::uint32_t>(0x7FFFFFFF - i)});
    EXPECT_EQ(layout.entry_of_location(jsonschema::SharedLocation(&later.back())), i) << layout.pointer(i);
  }
  const std::string_view elsewhere = "/components/schemas/Pet/properties/none";
  later.push_back({&elsewhere, jsonschema::kSessionLocation | 0x7FFFFFFFu});
  EXPECT_EQ(layout.entry_of_location(jsonschema::SharedLocation(&later.back())),
            jcover::KeywordLayout::kNone);
}

// The loading threads share one cache and its parts: each schema built on any thread, while the
// others build theirs and look up the same parts, is the schema built alone.
TEST(SharedPartCache, ThreadsComposingAtOnceBuildWhatOneThreadBuilds) {
  constexpr int kThreads = 6;
  const json::Value document = parse(kDefinitions);
  hydration::SharedTargets targets;
  const std::string_view fragments[] = {
      R"({"$ref": "#/components/schemas/Pet"})",
      R"({"type": "array", "items": {"$ref": "#/components/schemas/Pet"}, "maxItems": 3})",
      R"({"anyOf": [{"$ref": "#/components/schemas/Loose"}, {"$ref": "#/components/schemas/Open"}]})",
      R"({"properties": {"w": {"$ref": "#/components/schemas/Wide"}, "t": {"$ref": "#/components/schemas/Tag"}}})",
  };
  std::vector<json::Value> schemas;
  for (std::string_view fragment : fragments) {
    auto hydrated = hydration::hydrate(parse(fragment), document, &targets);
    ASSERT_TRUE(hydrated.ok()) << fragment;
    schemas.push_back(std::move(hydrated).value());
  }
  auto steps_for = [](ValidatorCache* validators) {
    SchemaRecordSteps steps;
    steps.draft = Draft::draft4;
    steps.validators = validators;
    return steps;
  };
  std::vector<std::map<std::string, std::string>> alone;
  for (const json::Value& schema : schemas) {
    ValidatorCache own;
    auto built = build_schema_record(schema, steps_for(&own));
    ASSERT_TRUE(built.ok());
    alone.push_back(describe(built->keywords));
  }

  ValidatorCache cache;
  std::vector<ValidatorCache> handles;
  for (int t = 0; t < kThreads; ++t) handles.push_back(cache.share());
  std::vector<std::vector<std::optional<std::map<std::string, std::string>>>> described(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      described[t].resize(schemas.size());
      for (std::size_t n = 0; n < schemas.size(); ++n) {
        const std::size_t i = (n + static_cast<std::size_t>(t)) % schemas.size();
        auto built = build_schema_record(schemas[i], steps_for(&handles[t]));
        if (built.ok() && built->keywords.layout().part_count() > 0)
          described[t][i] = describe(built->keywords);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < schemas.size(); ++i) {
      ASSERT_TRUE(described[t][i].has_value()) << fragments[i] << " thread " << t;
      EXPECT_EQ(*described[t][i], alone[i]) << fragments[i] << " thread " << t;
    }
  }
}

// Threads asking at once for the parts of a schema's shared targets each get the one part built
// for each target and finish, whichever thread builds it and whichever waits for it: none is
// built twice, none lost, no waiter left waiting.
TEST(SharedPartCache, ThreadsAskingAtOnceShareOneBuildOfEachPart) {
  constexpr int kThreads = 8;
  const json::Value document = parse(kDefinitions);
  hydration::SharedTargets shared;
  // "Broken" cannot be walked: its part is published all the same, unshareable.
  auto hydrated = hydration::hydrate(parse(R"({"anyOf": [{"$ref": "#/components/schemas/Pet"},
      {"$ref": "#/components/schemas/Tag"}, {"$ref": "#/components/schemas/Loose"},
      {"$ref": "#/components/schemas/Broken"}, {"$ref": "#/components/schemas/Wide"}]})"),
                                     document, &shared);
  ASSERT_TRUE(hydrated.ok());
  const json::Value& schema = hydrated.value();
  jcover::KeywordEntries entries;
  jcover::SharedReferences references;
  ASSERT_FALSE(jcover::build_own_keyword_entries(schema, Draft::draft4, entries, references));
  const std::vector<jcover::SharedTarget>& targets = references.targets;
  ASSERT_EQ(targets.size(), 5u);
  const jcover::PartFinish finishes[] = {0, jcover::kAllValidOnly};
  for (int round = 0; round < 20; ++round) {
    jcover::SharedPartCache parts(std::make_shared<jsonschema::LocationInterner>());
    // By thread, by finish and target.
    std::vector<std::vector<const jcover::SharedPart*>> got(
        kThreads, std::vector<const jcover::SharedPart*>(std::size(finishes) * targets.size(), nullptr));
    test_support::run_at_once(kThreads, [&](int t) {
      for (std::size_t n = 0; n < got[t].size(); ++n) {
        const std::size_t i = (n + static_cast<std::size_t>(t)) % got[t].size();
        const jcover::SharedTarget& target = targets[i % targets.size()];
        got[t][i] =
            &parts.part(schema, *target.target, target.pointer, Draft::draft4, finishes[i / targets.size()]);
      }
    });
    for (std::size_t i = 0; i < got[0].size(); ++i) {
      const jcover::SharedTarget& target = targets[i % targets.size()];
      ASSERT_NE(got[0][i], nullptr) << target.pointer;
      EXPECT_EQ(got[0][i]->pointer, target.pointer);
      EXPECT_EQ(got[0][i]->shareable, target.pointer != "#/components/schemas/Broken") << target.pointer;
      for (int t = 1; t < kThreads; ++t) EXPECT_EQ(got[t][i], got[0][i]) << target.pointer << " thread " << t;
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(got[0][j], got[0][i]) << target.pointer;
    }
    EXPECT_EQ(parts.published_count(), got[0].size()) << "round " << round;
  }
}

// Whether a schema names "propertyNames" anywhere, the shared definitions it holds looked
// through once: asked again, and for other schemas holding the same ones, the answer stays.
TEST(SharedPartCache, FindPropertyNamesInOwnPartsAndSharedBlocks) {
  const json::Value document = parse(kDefinitions);
  hydration::SharedTargets targets;
  jcover::SharedPartCache parts(std::make_shared<jsonschema::LocationInterner>());
  const std::pair<std::string_view, bool> cases[] = {
      {R"({"$ref": "#/components/schemas/Pet"})", false},
      {R"({"$ref": "#/components/schemas/Named"})", true},
      {R"({"items": {"$ref": "#/components/schemas/Pet"}, "x-propertyNames": 1})", false},
      {R"({"properties": {"a": {"propertyNames": {"maxLength": 2}}}, "allOf": [{"$ref": "#/components/schemas/Tag"}]})",
       true},
      // A property of that name: looked at all the same.
      {R"({"$ref": "#/components/schemas/Tricky"})", true},
      {R"({"anyOf": [{"$ref": "#/components/schemas/Tag"}, {"$ref": "#/components/schemas/Named"}]})", true},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& [fragment, expected] : cases) {
      auto hydrated = hydration::hydrate(parse(fragment), document, &targets);
      ASSERT_TRUE(hydrated.ok()) << fragment;
      EXPECT_EQ(parts.holds_property_names(hydrated.value()), expected) << fragment << " round " << round;
    }
  }
}

}  // namespace
}  // namespace vt::core::testing
