// Compile sessions: the parts that schemas hold shared are compiled once for all of them, and
// nothing a schema keeps to itself leaks into another schema's validator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "jsonschema/location_interner.h"
#include "jsonschema/validator.h"
#include "test_support.h"

namespace vt::jsonschema {
namespace {

using test_support::parse_json;

// Each report's keyword location: its text, the record it points at, and its number.
struct Report {
  std::string instance;
  std::string location;
  const void* record;
  std::uint32_t number;
  TraceOutcome outcome;
};

std::vector<Report> trace_reports(const Validator& validator, const json::Value& instance) {
  std::vector<Report> reports;
  FunctionTraceSink sink(
      [&](const InstanceLocation& at, const SharedLocation& keyword, TraceOutcome outcome) {
        reports.push_back(
            Report{at.to_pointer(), std::string(*keyword), keyword.record(), keyword.number(), outcome});
      });
  validator.trace(instance, sink);
  return reports;
}

// What a report says, without where it is kept.
std::vector<std::tuple<std::string, std::string, int>> said(const std::vector<Report>& reports) {
  std::vector<std::tuple<std::string, std::string, int>> out;
  for (const Report& r : reports) out.emplace_back(r.instance, r.location, static_cast<int>(r.outcome));
  return out;
}

// `own` with the definitions of `definitions` (JSON text of an object) placed under
// "/components/schemas", each held shared as hydration places them.
json::Value with_shared_definitions(const std::string& own, const json::Value& definitions) {
  json::Value schema = parse_json(own);
  json::Object schemas;
  for (const auto& [name, definition] : definitions.as_object()) schemas.emplace_back(name, definition);
  schema.insert("components", json::Value::object({{"schemas", json::Value::object(std::move(schemas))}}));
  return schema;
}

json::Value shared_definitions(const std::string& text) {
  json::Object members;
  const json::Value parsed = parse_json(text);
  for (const auto& [name, definition] : parsed.as_object()) {
    members.emplace_back(name, json::Value::shared(definition));
  }
  return json::Value::object(std::move(members));
}

Options draft_options(Draft draft) {
  Options options;
  options.draft = draft;
  return options;
}

const char* const kDefinitions = R"({
  "Pet": {"type": "object", "required": ["name"],
          "properties": {"name": {"type": "string", "minLength": 1}, "owner": {"$ref": "#/components/schemas/Person"}}},
  "Person": {"type": "object", "properties": {"age": {"type": "integer", "minimum": 0}}}
})";

class SessionDrafts : public ::testing::TestWithParam<Draft> {};

TEST_P(SessionDrafts, SharedPartsAreCompiledOnceAndValidateAsAlone) {
  const Options options = draft_options(GetParam());
  const json::Value definitions = shared_definitions(kDefinitions);
  const json::Value first_schema =
      with_shared_definitions(R"({"$ref": "#/components/schemas/Pet"})", definitions);
  const json::Value second_schema = with_shared_definitions(
      R"({"type": "array", "items": {"$ref": "#/components/schemas/Pet"}, "maxItems": 2})", definitions);

  CompileSession session;
  auto first = compile(first_schema, options, &session);
  auto second = compile(second_schema, options, &session);
  auto first_alone = compile(first_schema, options);
  auto second_alone = compile(second_schema, options);
  ASSERT_TRUE(first.ok() && second.ok() && first_alone.ok() && second_alone.ok());
  EXPECT_NE(first.value().session_locations(), nullptr);
  EXPECT_NE(second.value().session_locations(), nullptr);
  EXPECT_EQ(first_alone.value().session_locations(), nullptr);

  const json::Value pet = parse_json(R"({"name": "Rex", "owner": {"age": 3}})");
  const json::Value bad_pet = parse_json(R"({"name": "", "owner": {"age": -1}})");
  const json::Value pets = json::Value::array({pet, bad_pet});
  for (const json::Value* instance : {&pet, &bad_pet, &pets}) {
    EXPECT_EQ(first.value().is_valid(*instance), first_alone.value().is_valid(*instance));
    EXPECT_EQ(second.value().is_valid(*instance), second_alone.value().is_valid(*instance));
    EXPECT_EQ(said(trace_reports(first.value(), *instance)),
              said(trace_reports(first_alone.value(), *instance)));
    EXPECT_EQ(said(trace_reports(second.value(), *instance)),
              said(trace_reports(second_alone.value(), *instance)));
    auto error = second.value().validate(*instance);
    auto error_alone = second_alone.value().validate(*instance);
    ASSERT_EQ(error.has_value(), error_alone.has_value());
    if (error) {
      EXPECT_EQ(error->schema_location, error_alone->schema_location);
    }
  }

  // The shared part reports one record of each of its locations to both validators, numbered
  // apart from a schema's own locations (a reference of its own may name a shared part's
  // pointer: that text is then its own).
  std::map<std::string, const void*> session_records;
  for (const Report& r : trace_reports(first.value(), pet)) {
    if (r.number >= kSessionLocation) session_records[r.location] = r.record;
  }
  std::size_t shared_seen = 0;
  bool saw_own = false;
  for (const Report& r : trace_reports(second.value(), pets)) {
    if (r.number < kSessionLocation) {
      saw_own = true;
      continue;
    }
    EXPECT_TRUE(r.location.starts_with("/components/schemas/")) << r.location;
    if (session_records.count(r.location)) {
      EXPECT_EQ(session_records[r.location], r.record) << r.location;
      ++shared_seen;
    }
  }
  EXPECT_GT(shared_seen, 3u);
  EXPECT_TRUE(saw_own);
}

INSTANTIATE_TEST_SUITE_P(Drafts, SessionDrafts, ::testing::Values(Draft::draft4, Draft::draft2020_12));

// A session finds the numbers of its shared locations by their interned text: every shared
// record a trace reports is found under its own text, across many more locations than the
// session's table starts with, and a text held by the interner that no shared location has
// finds none.
TEST(Session, FindsEverySharedLocationByItsText) {
  std::string definitions = "{";
  std::string refs;
  for (int i = 0; i < 60; ++i) {
    const std::string name = "D" + std::to_string(i);
    definitions += (i ? ", \"" : "\"") + name +
                   R"(": {"type": "object", "properties": {"v": {"type": "integer", "minimum": )" +
                   std::to_string(i) + "}}}";
    refs += (i ? ", " : "") + std::string(R"({"$ref": "#/components/schemas/)") + name + "\"}";
  }
  definitions += "}";
  const json::Value shared = shared_definitions(definitions);
  const json::Value schema =
      with_shared_definitions(R"({"type": "array", "items": {"allOf": [)" + refs + "]}}", shared);
  const auto interner = std::make_shared<LocationInterner>();
  CompileSession session(interner);
  auto built = compile(schema, draft_options(Draft::draft2020_12), &session);
  ASSERT_TRUE(built.ok());
  const auto locations = built.value().session_locations();
  ASSERT_NE(locations, nullptr);

  std::vector<std::pair<const std::string_view*, std::uint32_t>> reported;
  FunctionTraceSink sink([&](const InstanceLocation&, const SharedLocation& keyword, TraceOutcome) {
    if (keyword.number() >= kSessionLocation) reported.emplace_back(&*keyword, keyword.number());
  });
  built.value().trace(parse_json(R"([{"v": 5}, {"v": -1}])"), sink);
  ASSERT_GT(reported.size(), 120u);
  for (const auto& [text, number] : reported) {
    EXPECT_EQ(text, &interner->intern(*text)) << *text;  // held by the session's interner
    std::vector<std::uint32_t> found;
    locations->for_each_number(*text, [&](std::uint32_t n) { found.push_back(n); });
    EXPECT_NE(std::find(found.begin(), found.end(), number), found.end()) << *text;
    for (std::uint32_t n : found) EXPECT_GE(n, kSessionLocation);
  }
  std::vector<std::uint32_t> none;
  locations->for_each_number(interner->intern(std::string_view("/not/a/shared/location")),
                             [&](std::uint32_t n) { none.push_back(n); });
  EXPECT_TRUE(none.empty());
}

// What ties a shared part to one schema makes that schema compile alone; it still validates as
// it would alone, and the session keeps serving the others.
TEST(Session, SchemasThatTieSharedPartsToThemselvesCompileAlone) {
  const Options options = draft_options(Draft::draft2020_12);
  struct Case {
    const char* name;
    const char* definitions;
    const char* own;
    const char* valid;
    const char* invalid;
  };
  const std::vector<Case> cases = {
      {"a reference from a shared part into the schema's own part",
       R"({"Wrap": {"properties": {"inner": {"$ref": "#/$defs/Own"}}}})",
       R"({"$ref": "#/components/schemas/Wrap", "$defs": {"Own": {"type": "integer"}}})", R"({"inner": 1})",
       R"({"inner": "x"})"},
      {"an identifier inside a shared part",
       R"({"Named": {"$id": "https://example.com/named", "type": "string"}})",
       R"({"$ref": "#/components/schemas/Named"})", R"("x")", "1"},
      {"an anchor inside a shared part", R"({"Anchored": {"$anchor": "here", "type": "boolean"}})",
       R"({"$ref": "#/components/schemas/Anchored"})", "true", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompileSession session;
    const json::Value definitions = shared_definitions(c.definitions);
    const json::Value schema = with_shared_definitions(c.own, definitions);
    auto built = compile(schema, options, &session);
    ASSERT_TRUE(built.ok()) << built.error().message;
    EXPECT_EQ(built.value().session_locations(), nullptr);
    EXPECT_TRUE(built.value().is_valid(parse_json(c.valid)));
    EXPECT_FALSE(built.value().is_valid(parse_json(c.invalid)));
    // Another schema sharing the same parts and tying nothing still shares what it can.
    const json::Value plain = with_shared_definitions(R"({"$ref": "#/components/schemas/Extra"})",
                                                      shared_definitions(R"({"Extra": {"type": "null"}})"));
    auto other = compile(plain, options, &session);
    ASSERT_TRUE(other.ok());
    EXPECT_NE(other.value().session_locations(), nullptr);
  }
}

// A compile that fails inside a shared part leaves nothing half built behind: the next schema
// reaching that part fails the same way.
TEST(Session, AFailedCompileLeavesNoPartOfItsOwnInTheSession) {
  Options options = draft_options(Draft::draft2020_12);
  options.check_meta_schema = false;
  const json::Value definitions = shared_definitions(
      R"({"Bad": {"properties": {"a": {"type": "string"}, "b": {"pattern": "(unclosed"}}}})");
  CompileSession session;
  for (const char* own :
       {R"({"$ref": "#/components/schemas/Bad"})", R"({"items": {"$ref": "#/components/schemas/Bad"}})"}) {
    SCOPED_TRACE(own);
    auto built = compile(with_shared_definitions(own, definitions), options, &session);
    ASSERT_FALSE(built.ok());
    EXPECT_EQ(built.error().schema_location, "/components/schemas/Bad/properties/b/pattern");
  }
}

// A refused "pattern" in a shared part, with the option that leaves such patterns out: the part
// is compiled once without it and still serves every schema, and each validator reaching it,
// the one that took the compiled part from the session too, says that it may lack patterns.
TEST(Session, APatternLeftOutOfASharedPartKeepsItShared) {
  struct Case {
    Draft draft;
    const char* definitions;
  };
  const std::vector<Case> cases = {
      {Draft::draft4, R"({"Code": {"type": "string", "minLength": 2, "pattern": "["}})"},
      {Draft::draft4, R"({"Code": {"type": "string", "minLength": 2, "pattern": 5}})"},
      {Draft::draft2020_12, R"({"Code": {"type": "string", "minLength": 2, "pattern": 5}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.definitions);
    Options options = draft_options(c.draft);
    options.skip_invalid_patterns = true;
    const json::Value definitions = shared_definitions(c.definitions);
    CompileSession session;
    for (const char* own : {R"({"$ref": "#/components/schemas/Code"})",
                            R"({"items": {"$ref": "#/components/schemas/Code"}})"}) {
      SCOPED_TRACE(own);
      auto built = compile(with_shared_definitions(own, definitions), options, &session);
      ASSERT_TRUE(built.ok()) << built.error().message;
      EXPECT_NE(built.value().session_locations(), nullptr);
      EXPECT_TRUE(built.value().left_out_patterns());
    }
    auto code =
        compile(with_shared_definitions(R"({"$ref": "#/components/schemas/Code"})", definitions), options);
    ASSERT_TRUE(code.ok());
    EXPECT_TRUE(code.value().left_out_patterns());
    EXPECT_TRUE(code.value().is_valid(parse_json(R"("[[")")));
    EXPECT_FALSE(code.value().is_valid(parse_json(R"("[")")));
    // Without the option the same schema fails to build, and a sound one never lacks anything.
    EXPECT_FALSE(compile(with_shared_definitions(R"({"$ref": "#/components/schemas/Code"})", definitions),
                         draft_options(c.draft))
                     .ok());
    auto sound = compile(parse_json(R"({"type": "string", "pattern": "^a"})"), options);
    ASSERT_TRUE(sound.ok());
    EXPECT_FALSE(sound.value().left_out_patterns());
  }
}

// Threads compiling through one session at once, each schema reaching the same definitions
// first at about the same time: every validator validates and reports as it would compiled
// alone, and every shared location it reports is found by its text, as a coverage layout looks
// it up (whichever thread compiled the part, whether it waited for another compile making it, and
// whether it compiled it again after another one published it first). In a ring of definitions
// the compiles entering it at different places each make some and meet the others' (they must
// not wait for each other).
class SessionThreads : public ::testing::TestWithParam<bool> {};

TEST_P(SessionThreads, CompilingAtOnceReportAsAlone) {
  const bool ring = GetParam();
  constexpr int kThreads = 6;
  constexpr int kChain = 30;
  // A chain of definitions, each a step deeper: a compile reaching the first one compiles them all.
  std::string definitions = "{";
  for (int i = 0; i < kChain; ++i) {
    const std::string name = "C" + std::to_string(i);
    std::string next;
    if (i + 1 < kChain || ring) {
      next = R"(, "next": {"$ref": "#/components/schemas/C)" + std::to_string((i + 1) % kChain) + R"("})";
    }
    definitions += (i ? ", \"" : "\"") + name +
                   R"(": {"type": "object", "required": ["v"], "properties": {"v": )" +
                   R"({"type": "integer", "minimum": )" + std::to_string(i) + "}" + next + "}}";
  }
  definitions += "}";
  const char* const owns[] = {
      R"({"$ref": "#/components/schemas/C0"})",
      R"({"type": "array", "items": {"$ref": "#/components/schemas/C0"}})",
      R"({"properties": {"x": {"$ref": "#/components/schemas/C5"}}, "required": ["x"]})",
      R"({"anyOf": [{"$ref": "#/components/schemas/C9"}, {"type": "string"}]})"};
  const json::Value instances[] = {parse_json(R"({"v": 40, "next": {"v": 1}})"),
                                   parse_json(R"([{"v": 40, "next": {"v": 40, "next": {"v": 0}}}])"),
                                   parse_json(R"({"x": {"v": 40, "next": {"v": 3}}})"), parse_json(R"("s")")};
  for (Draft draft : {Draft::draft4, Draft::draft2020_12}) {
    SCOPED_TRACE(draft == Draft::draft4 ? "draft 4" : "draft 2020-12");
    const Options options = draft_options(draft);
    for (int round = 0; round < 4; ++round) {
      const json::Value shared = shared_definitions(definitions);
      std::vector<json::Value> schemas;
      for (const char* own : owns) schemas.push_back(with_shared_definitions(own, shared));
      const auto interner = std::make_shared<LocationInterner>();
      CompileSession session(interner);
      std::vector<std::vector<std::optional<Validator>>> built(kThreads);
      test_support::run_at_once(kThreads, [&](int t) {
        for (std::size_t i = 0; i < schemas.size(); ++i) {
          auto result =
              compile(schemas[(i + static_cast<std::size_t>(t)) % schemas.size()], options, &session);
          built[t].push_back(result.ok() ? std::optional<Validator>(std::move(result).value())
                                         : std::nullopt);
        }
      });

      for (int t = 0; t < kThreads; ++t) {
        for (std::size_t i = 0; i < schemas.size(); ++i) {
          const std::size_t which = (i + static_cast<std::size_t>(t)) % schemas.size();
          ASSERT_TRUE(built[t][i].has_value());
          const Validator& validator = *built[t][i];
          auto alone = compile(schemas[which], options);
          ASSERT_TRUE(alone.ok());
          const auto locations = validator.session_locations();
          ASSERT_NE(locations, nullptr);
          for (const json::Value& instance : instances) {
            EXPECT_EQ(validator.is_valid(instance), alone.value().is_valid(instance));
            const std::vector<Report> reports = trace_reports(validator, instance);
            EXPECT_EQ(said(reports), said(trace_reports(alone.value(), instance))) << owns[which];
            for (const Report& r : reports) {
              if (r.number < kSessionLocation) continue;
              std::vector<std::uint32_t> found;
              locations->for_each_number(interner->intern(r.location),
                                         [&](std::uint32_t n) { found.push_back(n); });
              EXPECT_NE(std::find(found.begin(), found.end(), r.number), found.end()) << r.location;
            }
          }
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Definitions, SessionThreads, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "ring" : "chain";
                         });

// A session serves the options it first compiled with; other options compile alone.
TEST(Session, OtherOptionsCompileAlone) {
  const Options first_options = draft_options(Draft::draft2020_12);
  const Options other_options = draft_options(Draft::draft2020_12);
  const json::Value definitions = shared_definitions(kDefinitions);
  const json::Value schema =
      with_shared_definitions(R"({"$ref": "#/components/schemas/Person"})", definitions);
  CompileSession session;
  auto first = compile(schema, first_options, &session);
  auto other = compile(schema, other_options, &session);
  ASSERT_TRUE(first.ok() && other.ok());
  EXPECT_NE(first.value().session_locations(), nullptr);
  EXPECT_EQ(other.value().session_locations(), nullptr);
  EXPECT_FALSE(other.value().is_valid(parse_json(R"({"age": -1})")));
}

// `inner` under `levels` nested "items".
json::Value nested_items(json::Value inner, int levels) {
  for (int i = 0; i < levels; ++i) inner = json::Value::object({{"items", std::move(inner)}});
  return inner;
}

// A compile takes a part the session holds whole, without looking through it again, but a part
// nested so deep that looking through it would fail the build fails it as it does alone.
TEST(Session, APublishedPartMetDeepFailsTheNestingLimitAsAlone) {
  const Options options;
  const json::Value part = json::Value::shared(nested_items(parse_json(R"({"type": "string"})"), 20));
  struct Depth {
    int levels;
    bool fails;
  };
  for (const Depth depth : {Depth{480, false}, Depth{500, true}, Depth{3, false}}) {
    const json::Value schema = nested_items(part, depth.levels);
    auto alone = compile(schema, options);
    CompileSession session;
    ASSERT_TRUE(compile(json::Value::object({{"not", part}}), options, &session).ok());
    auto with_session = compile(schema, options, &session);
    ASSERT_EQ(alone.ok(), !depth.fails) << depth.levels;
    ASSERT_EQ(with_session.ok(), alone.ok()) << depth.levels;
    if (!alone.ok()) {
      EXPECT_EQ(with_session.error().message, alone.error().message);
      EXPECT_EQ(with_session.error().schema_location, alone.error().schema_location);
    } else {
      for (const char* text : {R"([["a"]])", R"([[1]])"}) {
        EXPECT_EQ(with_session.value().is_valid(parse_json(text)), alone.value().is_valid(parse_json(text)))
            << text;
      }
    }
  }
}

// ---- compiling when first used ----

std::shared_ptr<const Options> shared_options(Draft draft, bool skip_invalid_patterns = false) {
  auto options = std::make_shared<Options>(draft_options(draft));
  options->skip_invalid_patterns = skip_invalid_patterns;
  // "nullable" as OpenAPI has it: a boolean, said so without running the factory; "unsure" without.
  auto make = [](const json::Value& value, std::string_view) -> Result<std::unique_ptr<KeywordValidator>> {
    if (!value.is_bool()) return Error{"not a boolean"};
    return std::unique_ptr<KeywordValidator>();
  };
  options->with_keyword("nullable", make, [](const json::Value& value) { return value.is_bool(); });
  options->with_keyword("unsure", make);
  return options;
}

struct WaitCase {
  const char* name;
  Draft draft;
  const char* definitions;  // held shared under /components/schemas
  const char* own;
  bool waits;  // else compiled at once (or failed, when compiling alone fails)
  bool skip_invalid_patterns = false;
};

class CompileWhenUsed : public ::testing::TestWithParam<WaitCase> {};

// A schema compiled when first used ends as one compiled at once: the same failure, or a
// validator that validates and traces the same, whether the wait check let it wait or not.
TEST_P(CompileWhenUsed, EndsAsCompiledAtOnce) {
  const WaitCase& c = GetParam();
  const auto options = shared_options(c.draft, c.skip_invalid_patterns);
  const json::Value definitions = shared_definitions(c.definitions);
  const auto schema = std::make_shared<const json::Value>(with_shared_definitions(c.own, definitions));
  const auto interner = std::make_shared<LocationInterner>();
  CompileSession session(interner);
  auto later = compile_when_used(schema, options, session);
  auto now = compile(*schema, *options);
  ASSERT_EQ(later.ok(), now.ok()) << (later.ok() ? now.error().message : later.error().message);
  if (!now.ok()) {
    EXPECT_EQ(later.error().message, now.error().message);
    EXPECT_EQ(later.error().instance_location, now.error().instance_location);
    EXPECT_EQ(later.error().schema_location, now.error().schema_location);
    return;
  }
  const Validator& validator = later.value();
  EXPECT_EQ(validator.waiting(), c.waits);
  EXPECT_EQ(&validator.schema(), schema.get());
  EXPECT_EQ(validator.draft(), c.draft);
  EXPECT_EQ(validator.location_interner(), interner);
  if (c.waits) {
    EXPECT_FALSE(validator.left_out_patterns());
  }
  for (const char* text : {R"({"name": "Rex", "owner": {"age": 3}})", R"({"name": "", "owner": {"age": -1}})",
                           R"([{"name": "a"}, {"name": 5}, "x"])", R"({"a": 1, "b": "x", "code": "AB"})",
                           "null", R"("AB")", "7"}) {
    const json::Value instance = parse_json(text);
    EXPECT_EQ(validator.is_valid(instance), now.value().is_valid(instance)) << text;
    EXPECT_EQ(said(trace_reports(validator, instance)), said(trace_reports(now.value(), instance))) << text;
  }
  EXPECT_FALSE(validator.waiting());
}

const char* const kWaitDefinitions = R"({
  "Pet": {"type": "object", "required": ["name"], "nullable": true,
          "properties": {"name": {"type": "string", "minLength": 1, "pattern": "^[A-Za-z]*$"},
                         "owner": {"$ref": "#/components/schemas/Person"}}},
  "Person": {"type": "object", "properties": {"age": {"type": "integer", "minimum": 0},
                                              "pets": {"type": "array", "items": {"$ref": "#/components/schemas/Pet"}}}},
  "Code": {"type": "string", "pattern": "^[A-Z]+$", "enum": ["AB", "CD"]},
  "Dependent": {"dependencies": {"a": ["b"], "b": {"required": ["code"]}},
                "patternProperties": {"^c": {"$ref": "#/components/schemas/Code"}}}
})";

INSTANTIATE_TEST_SUITE_P(
    Cases, CompileWhenUsed,
    ::testing::Values(
        // Waits.
        WaitCase{"reference", Draft::draft4, kWaitDefinitions, R"({"$ref": "#/components/schemas/Pet"})",
                 true},
        WaitCase{"reference 2020", Draft::draft2020_12, kWaitDefinitions,
                 R"({"anyOf": [{"$ref": "#/components/schemas/Pet"}, {"type": "array"}]})", true},
        WaitCase{
            "tuple items", Draft::draft4, kWaitDefinitions,
            R"({"items": [{"$ref": "#/components/schemas/Pet"}, {"type": "object"}], "additionalItems": false})",
            true},
        WaitCase{"dependencies and pattern properties", Draft::draft4, kWaitDefinitions,
                 R"({"$ref": "#/components/schemas/Dependent"})", true},
        WaitCase{"the whole schema", Draft::draft2020_12, kWaitDefinitions,
                 R"({"properties": {"self": {"$ref": "#"}}, "not": {"type": "string"}})", true},
        // Compiled at once.
        WaitCase{"an identifier", Draft::draft2020_12,
                 R"({"Named": {"$id": "https://example.com/n", "type": "string"}})",
                 R"({"$ref": "#/components/schemas/Named"})", false},
        WaitCase{"an identifier under draft 4", Draft::draft4,
                 R"({"Named": {"id": "https://example.com/n"}})", R"({"$ref": "#/components/schemas/Named"})",
                 false},
        WaitCase{"an anchor", Draft::draft2020_12, R"({"Anchored": {"$anchor": "here", "type": "boolean"}})",
                 R"({"$ref": "#here"})", false},
        WaitCase{"a dynamic reference", Draft::draft2020_12, R"({"Dynamic": {"$dynamicAnchor": "d"}})",
                 R"({"$dynamicRef": "#d"})", false},
        WaitCase{"a meta-schema", Draft::draft2020_12, "{}",
                 R"({"$ref": "https://json-schema.org/draft/2020-12/schema"})", false},
        WaitCase{"a percent-encoded reference", Draft::draft4, R"({"A B": {"type": "string"}})",
                 R"({"$ref": "#/components/schemas/A%20B"})", false},
        WaitCase{"a keyword that cannot tell", Draft::draft4, R"({"Odd": {"unsure": true}})",
                 R"({"$ref": "#/components/schemas/Odd"})", false},
        WaitCase{"a shared part reaching the schema's own", Draft::draft2020_12,
                 R"({"Wrap": {"properties": {"inner": {"$ref": "#/$defs/Own"}}}})",
                 R"({"$ref": "#/components/schemas/Wrap", "$defs": {"Own": {"type": "integer"}}})", false},
        WaitCase{"a pattern left out", Draft::draft4, R"({"Code": {"type": "string", "pattern": "["}})",
                 R"({"$ref": "#/components/schemas/Code"})", false, true},
        // Failures, as compiling at once fails.
        WaitCase{"an enum that is no array", Draft::draft4, R"({"Bad": {"enum": "AB"}})",
                 R"({"$ref": "#/components/schemas/Bad"})", false},
        WaitCase{"a broken pattern", Draft::draft2020_12, R"({"Bad": {"pattern": "(unclosed"}})",
                 R"({"$ref": "#/components/schemas/Bad"})", false},
        WaitCase{"a broken pattern property", Draft::draft4, R"({"Bad": {"patternProperties": {"(": {}}}})",
                 R"({"$ref": "#/components/schemas/Bad"})", false},
        WaitCase{"required names that are not strings", Draft::draft4, R"({"Bad": {"required": [1]}})",
                 R"({"$ref": "#/components/schemas/Bad"})", false},
        WaitCase{"a dependency list of numbers", Draft::draft2020_12,
                 R"({"Bad": {"dependentRequired": {"a": [1]}}})", R"({"$ref": "#/components/schemas/Bad"})",
                 false},
        WaitCase{"a subschema that is a number", Draft::draft4, R"({"Bad": {"properties": {"a": 5}}})",
                 R"({"$ref": "#/components/schemas/Bad"})", false},
        WaitCase{"an unresolvable reference", Draft::draft4, "{}", R"({"$ref": "#/components/schemas/None"})",
                 false},
        WaitCase{"a reference to a list", Draft::draft4, kWaitDefinitions,
                 R"({"$ref": "#/components/schemas/Pet/required"})", false},
        WaitCase{"a custom keyword refusing its value", Draft::draft4, R"({"Bad": {"nullable": "yes"}})",
                 R"({"$ref": "#/components/schemas/Bad"})", false},
        WaitCase{"the meta-schema refusing the schema's own part", Draft::draft4, "{}", R"({"type": 5})",
                 false}),
    [](const ::testing::TestParamInfo<WaitCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c != '\0'; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

// Nesting: a schema deep enough to come near the compiler's limit compiles at once, and so does
// one whose shared part, found sound before, now sits deep below it.
TEST(CompileWhenUsed, DeepSchemasCompileAtOnce) {
  const auto options = shared_options(Draft::draft2020_12);
  const json::Value part = json::Value::shared(nested_items(parse_json(R"({"type": "string"})"), 30));
  CompileSession session;
  struct Depth {
    int levels;
    bool waits;
  };
  for (const Depth depth : {Depth{2, true}, Depth{20, true}, Depth{40, false}, Depth{600, false}}) {
    auto schema = std::make_shared<const json::Value>(nested_items(part, depth.levels));
    auto later = compile_when_used(schema, options, session);
    auto now = compile(*schema, *options);
    ASSERT_EQ(later.ok(), now.ok()) << depth.levels;
    if (!now.ok()) {
      EXPECT_EQ(later.error().message, now.error().message);
      continue;
    }
    EXPECT_EQ(later.value().waiting(), depth.waits) << depth.levels;
  }
}

// A schema's shared parts found safe are passed over by the wait checks of later schemas, which wait
// as well; each validator compiles once, on whichever thread first uses it, and reports as one
// compiled at once.
TEST(CompileWhenUsed, ThreadsFirstUsingAtOnceCompileOnce) {
  constexpr int kThreads = 6;
  const auto options = shared_options(Draft::draft4);
  const json::Value definitions = shared_definitions(kWaitDefinitions);
  CompileSession session;
  std::vector<std::shared_ptr<const json::Value>> schemas;
  std::vector<Validator> validators;
  for (const char* own :
       {R"({"$ref": "#/components/schemas/Pet"})", R"({"items": {"$ref": "#/components/schemas/Person"}})",
        R"({"properties": {"d": {"$ref": "#/components/schemas/Dependent"}}})"}) {
    schemas.push_back(std::make_shared<const json::Value>(with_shared_definitions(own, definitions)));
    auto built = compile_when_used(schemas.back(), options, session);
    ASSERT_TRUE(built.ok());
    ASSERT_TRUE(built.value().waiting());
    validators.push_back(std::move(built).value());
  }
  const std::vector<json::Value> instances = {
      parse_json(R"({"name": "Rex", "owner": {"age": 3, "pets": [{"name": ""}]}})"),
      parse_json(R"([{"age": -1}, {"pets": [{"name": "A"}]}])"),
      parse_json(R"({"d": {"a": 1, "code": "XY"}})")};
  std::vector<std::vector<std::vector<std::tuple<std::string, std::string, int>>>> seen(kThreads);
  test_support::run_at_once(kThreads, [&](int t) {
    for (std::size_t i = 0; i < validators.size(); ++i) {
      // Copies share the one compilation.
      const Validator copy = validators[(i + static_cast<std::size_t>(t)) % validators.size()];
      for (const json::Value& instance : instances) seen[t].push_back(said(trace_reports(copy, instance)));
    }
  });
  for (int t = 0; t < kThreads; ++t) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < validators.size(); ++i) {
      auto now = compile(*schemas[(i + static_cast<std::size_t>(t)) % validators.size()], *options);
      ASSERT_TRUE(now.ok());
      for (const json::Value& instance : instances) {
        EXPECT_EQ(seen[t][at++], said(trace_reports(now.value(), instance))) << "thread " << t;
      }
    }
  }
  for (const Validator& validator : validators) {
    EXPECT_FALSE(validator.waiting());
    EXPECT_EQ(validator.report_location_pool(), Validator(validator).report_location_pool());
  }
}

// A custom keyword that says it accepts a value its factory then refuses lets the schema wait;
// the failed compilation leaves a validator refusing every instance, not a crash.
TEST(CompileWhenUsed, ACompilationFailingAfterAllRefusesEverything) {
  auto options = std::make_shared<Options>(draft_options(Draft::draft2020_12));
  options->with_keyword(
      "fickle",
      [](const json::Value&, std::string_view) -> Result<std::unique_ptr<KeywordValidator>> {
        return Error{"no"};
      },
      [](const json::Value&) { return true; });
  CompileSession session;
  auto built = compile_when_used(std::make_shared<const json::Value>(parse_json(R"({"fickle": 1})")), options,
                                 session);
  ASSERT_TRUE(built.ok());
  EXPECT_TRUE(built.value().waiting());
  EXPECT_FALSE(built.value().is_valid(parse_json("1")));
  EXPECT_FALSE(built.value().is_valid(parse_json("{}")));
}

}  // namespace
}  // namespace vt::jsonschema
