// Building validators: meta-schema check and its locations, compile errors, caller formats and
// keywords, references, and first-error reporting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsonschema/equality.h"
#include "jsonschema/formats/checks.h"
#include "jsonschema/validator.h"
#include "test_support.h"

namespace vt::jsonschema {
namespace {

using test_support::parse_json;

// Builds default Options except for the draft, which decides, among other things, which
// meta-schema is checked and how draft 4's boolean exclusiveMaximum is read.
Options with_draft(Draft draft) {
  Options options;
  options.draft = draft;
  return options;
}

// One schema that compile must refuse under its draft; name labels the generated test, and the two
// locations say where the error must be reported.
struct BuildFailure {
  std::string name;
  Draft draft;
  std::string schema;
  std::string instance_location;  // of the error
  std::string schema_location;    // of the error; "*" accepts any
};

class BuildFailures : public testing::TestWithParam<BuildFailure> {};

// A failed build must carry the expected instance location, the expected schema location unless
// the case gives "*", and a non-empty message.
TEST_P(BuildFailures, CarryTheirLocations) {
  const auto& c = GetParam();
  auto built = compile(parse_json(c.schema), with_draft(c.draft));
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().instance_location, c.instance_location) << built.error().message;
  if (c.schema_location != "*") {
    EXPECT_EQ(built.error().schema_location, c.schema_location) << built.error().message;
  }
  EXPECT_FALSE(built.error().message.empty());
}

// Meta-schema violations treat the schema as the instance, so their path lands in
// instance_location, as "/allOf/0/minLength" does. Errors found while compiling after that check
// leave instance_location empty and put the path in schema_location. Member names are escaped as
// JSON Pointer, so "a/b" becomes "a~1b". The lambda names each generated test after its case.
INSTANTIATE_TEST_SUITE_P(
    Schemas, BuildFailures,
    testing::Values(
        // Draft 4 checks patterns with the "regex" format during the meta-schema check.
        BuildFailure{"draft4_invalid_pattern", Draft::draft4, R"({"properties": {"code": {"pattern": "["}}})",
                     "/properties/code/pattern", "*"},
        BuildFailure{"draft4_pattern_not_string", Draft::draft4, R"({"pattern": 5})", "/pattern", "*"},
        // 2020-12 only type-checks patterns; the regular expression then fails to compile.
        BuildFailure{"draft2020_pattern_not_string", Draft::draft2020_12, R"({"pattern": 5})", "/pattern",
                     "*"},
        BuildFailure{"draft2020_invalid_pattern", Draft::draft2020_12,
                     R"({"properties": {"code": {"pattern": "["}}})", "", "/properties/code/pattern"},
        BuildFailure{"draft2020_invalid_pattern_property", Draft::draft2020_12,
                     R"({"patternProperties": {"(": {}}})", "", "/patternProperties/("},
        BuildFailure{"meta_violation_in_array", Draft::draft2020_12, R"({"allOf": [{"minLength": -1}]})",
                     "/allOf/0/minLength", "*"},
        BuildFailure{"meta_violation_draft4_type", Draft::draft4, R"({"type": "integr"})", "/type", "*"},
        BuildFailure{"escaped_member_names", Draft::draft2020_12,
                     R"({"properties": {"a/b": {"minimum": "1"}}})", "/properties/a~1b/minimum", "*"},
        // Without a retriever every other document is unresolvable.
        BuildFailure{"remote_reference", Draft::draft2020_12, R"({"$ref": "http://example.com/other.json"})",
                     "", "/$ref"},
        BuildFailure{"missing_pointer_target", Draft::draft4, R"({"items": {"$ref": "#/definitions/none"}})",
                     "", "/items/$ref"},
        BuildFailure{"unknown_anchor", Draft::draft2020_12, R"({"$ref": "#nowhere"})", "", "/$ref"}),
    [](const auto& info) { return info.param.name; });

// The constant schemas true and false and the empty object must build under both drafts.
TEST(BuildSkipsMetaCheck, ForTrivialSchemas) {
  for (const char* schema : {"true", "false", "{}"}) {
    EXPECT_TRUE(compile(parse_json(schema), with_draft(Draft::draft4)).ok()) << schema;
    EXPECT_TRUE(compile(parse_json(schema), with_draft(Draft::draft2020_12)).ok()) << schema;
  }
}

// With check_meta_schema off, a string minLength that the meta-schema would refuse still compiles.
TEST(BuildWithoutMetaCheck, CompilesWhatTheMetaSchemaWouldRefuse) {
  Options options = with_draft(Draft::draft2020_12);
  options.check_meta_schema = false;
  // "abc" has three characters, so maxLength 2 alone is enough to reject it.
  auto built = compile(parse_json(R"({"minLength": "3", "maxLength": 2})"), options);
  ASSERT_TRUE(built.ok());
  EXPECT_FALSE(built.value().is_valid(parse_json(R"("abc")")));
}

// A caller keyword check that fails null and also the exact string "null", returning its own
// message; every other value passes.
class NullableFalse final : public KeywordValidator {
 public:
  std::optional<std::string> validate(const json::Value& v) const override {
    if (v.is_null() || (v.is_string() && v.as_string() == "null"))
      return "instance is null but nullable=false";
    return std::nullopt;
  }
};

// Factory for the "nullable" keyword: a non-boolean value becomes a build error, true gives an
// empty pointer and false gives a NullableFalse check.
KeywordFactory nullable_factory() {
  return [](const json::Value& value, std::string_view) -> Result<std::unique_ptr<KeywordValidator>> {
    if (!value.is_bool()) return Error{"`nullable` value should be boolean"};
    if (value.as_bool()) return std::unique_ptr<KeywordValidator>();
    return std::unique_ptr<KeywordValidator>(std::make_unique<NullableFalse>());
  };
}

// Under draft 4, "NULL" passes because NullableFalse compares strings exactly, while "null" fails
// with the keyword's own message. The error is located at the property "/a" in the instance and at
// the keyword inside properties in the schema.
TEST(CustomKeywords, JudgeEveryKindAndReportTheirMessage) {
  Options options = with_draft(Draft::draft4);
  options.with_keyword("nullable", nullable_factory());
  auto built =
      compile(parse_json(R"({"properties": {"a": {"type": "string", "nullable": false}}})"), options);
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_TRUE(built.value().is_valid(parse_json(R"({"a": "NULL"})")));
  auto error = built.value().validate(parse_json(R"({"a": "null"})"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->message, "instance is null but nullable=false");
  EXPECT_EQ(error->instance_location, "/a");
  EXPECT_EQ(error->schema_location, "/properties/a/nullable");
  EXPECT_FALSE(built.value().is_valid(parse_json(R"({"a": null})")));
}

// A name of any length is the caller's keyword; another name of the same length is not.
TEST(CustomKeywords, FoundByTheirNameWhateverItsLength) {
  // Lengths on either side of 63 and 64 plus a long one; each name is only ever k repeated, so
  // only a lookup that compares every byte tells it apart from other.
  for (const std::size_t length : {1, 8, 62, 63, 64, 200}) {
    const std::string name(length, 'k');
    // Same length as name with the last byte 'j' instead of 'k'; for length 1 this is just "j".
    const std::string other = std::string(length - 1, 'k') + "j";
    Options options = with_draft(Draft::draft2020_12);
    options.with_keyword(name, nullable_factory());
    auto built = compile(json::Value::object({{name, json::Value::boolean(false)}}), options);
    ASSERT_TRUE(built.ok()) << length;
    // The registered keyword applies: null fails nullable=false.
    EXPECT_FALSE(built.value().is_valid(json::Value())) << length;
    // Nobody registered other, so its keyword is ignored and null passes.
    auto unknown = compile(json::Value::object({{other, json::Value::boolean(false)}}), options);
    ASSERT_TRUE(unknown.ok()) << length;
    EXPECT_TRUE(unknown.value().is_valid(json::Value())) << length;
  }
}

// A name is the caller's keyword whatever byte it starts with, beside other keywords of the
// caller's; a name of the same length starting with another byte is not, even one that differs
// from it in the top bits only.
TEST(CustomKeywords, FoundByTheirNameWhateverItsFirstByte) {
  struct Case {
    std::string name;
    std::string other;
  };
  const std::vector<Case> cases = {
      {"alpha", "!lpha"},                                  // 'a' and '!' share their low six bits
      {"!lpha", "alpha"}, {"\xc3\xa9tat", "\x83\xa9tat"},  // a name starting with a multi-byte character
      {"Zeta", "zeta"},   {"~x", "^x"},
      {"", "a"},  // the empty name: no first byte at all
  };
  // For each pair, both c.name and "nullable" are registered; other differs from c.name only in
  // its first byte, and for the empty name it is a one-byte name.
  for (const Case& c : cases) {
    Options options = with_draft(Draft::draft2020_12);
    options.with_keyword("nullable", nullable_factory()).with_keyword(c.name, nullable_factory());
    auto built = compile(json::Value::object({{c.name, json::Value::boolean(false)}}), options);
    ASSERT_TRUE(built.ok()) << c.name;
    EXPECT_FALSE(built.value().is_valid(json::Value())) << c.name;
    // The neighbour keyword "nullable" must still be found beside c.name.
    auto neighbour = compile(json::Value::object({{"nullable", json::Value::boolean(false)}}), options);
    ASSERT_TRUE(neighbour.ok()) << c.name;
    EXPECT_FALSE(neighbour.value().is_valid(json::Value())) << c.name;
    // other has the same length as c.name but is not registered, so it checks nothing.
    auto unknown = compile(json::Value::object({{c.other, json::Value::boolean(false)}}), options);
    ASSERT_TRUE(unknown.ok()) << c.name;
    EXPECT_TRUE(unknown.value().is_valid(json::Value())) << c.name;
  }
}

// A caller's keyword whose value is a schema of its own, compiled by its factory while the
// schema holding it is being compiled on the same thread.
class ByValidator final : public KeywordValidator {
 public:
  // Takes ownership of a validator already compiled by the factory.
  explicit ByValidator(Validator inner) : inner_(std::move(inner)) {}
  // Passes exactly when the inner schema accepts the instance.
  std::optional<std::string> validate(const json::Value& instance) const override {
    if (inner_.is_valid(instance)) return std::nullopt;
    return "fails its own schema";
  }

 private:
  Validator inner_;
};

// The compile inside the factory keeps its work apart from the one around it: the schema
// around it still compiles its later members and finds its references.
TEST(CustomKeywords, FactoryCompilingASchemaOfItsOwnMidCompile) {
  // The factory compiles the keyword's value as a schema of its own with fresh draft 2020-12
  // options; an inner build error becomes this keyword's error message.
  Options options = with_draft(Draft::draft2020_12);
  options.with_keyword(
      "x-also", [](const json::Value& value, std::string_view) -> Result<std::unique_ptr<KeywordValidator>> {
        // Inside this value, "#/$defs/d" must resolve against the value itself and not against the
        // outer schema.
        auto inner = compile(value, with_draft(Draft::draft2020_12));
        if (!inner.ok()) return Error{inner.error().message};
        return std::unique_ptr<KeywordValidator>(std::make_unique<ByValidator>(std::move(inner).value()));
      });
  // After the inner compile ends, the outer schema must still resolve "#/properties/b" and
  // "#/properties/a". Through that reference, "d" reuses a's x-also check on each item.
  auto built = compile(parse_json(R"({"properties": {
      "a": {"type": "string", "x-also": {"minLength": 3, "$defs": {"d": {"type": "string"}}, "$ref": "#/$defs/d"}},
      "b": {"type": "integer"},
      "c": {"$ref": "#/properties/b"},
      "d": {"items": {"$ref": "#/properties/a"}}}})"),
                       options);
  ASSERT_TRUE(built.ok()) << built.error().message;
  const Validator& v = built.value();
  // Every part passes: "abc" meets the inner minLength 3, 1 and 2 are integers, and "xyz" passes
  // a's checks through d's reference.
  EXPECT_TRUE(v.is_valid(parse_json(R"({"a": "abc", "b": 1, "c": 2, "d": ["xyz"]})")));
  // "ab" is a string but fails the inner minLength 3.
  EXPECT_FALSE(v.is_valid(parse_json(R"({"a": "ab"})")));
  EXPECT_FALSE(v.is_valid(parse_json(R"({"b": "x"})")));
  // "c" refers to b's integer type, so the string "x" fails there.
  EXPECT_FALSE(v.is_valid(parse_json(R"({"c": "x"})")));
  EXPECT_FALSE(v.is_valid(parse_json(R"({"d": ["ab"]})")));
  // The failure reached through d's $ref is reported at the referenced keyword's schema location,
  // with the item's instance path /d/0.
  auto error = v.validate(parse_json(R"({"d": ["ab"]})"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->schema_location, "/properties/a/x-also");
  EXPECT_EQ(error->instance_location, "/d/0");
}

// The factory's Error message becomes the build error's message unchanged, with an empty instance
// location and the keyword's path as the schema location.
TEST(CustomKeywords, FactoryErrorFailsTheBuildAtTheKeyword) {
  Options options = with_draft(Draft::draft2020_12);
  options.with_keyword("nullable", nullable_factory());
  auto built = compile(parse_json(R"({"items": {"nullable": "yes"}})"), options);
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error().message, "`nullable` value should be boolean");
  EXPECT_EQ(built.error().instance_location, "");
  EXPECT_EQ(built.error().schema_location, "/items/nullable");
}

// With a draft 4 $ref beside it, the "nullable" value "yes", which the factory would refuse, does
// not fail the build.
TEST(CustomKeywords, IgnoredBesideADraft4Reference) {
  Options options = with_draft(Draft::draft4);
  options.with_keyword("nullable", nullable_factory());
  auto built = compile(
      parse_json(R"({"$ref": "#/definitions/a", "nullable": "yes", "definitions": {"a": {}}})"), options);
  EXPECT_TRUE(built.ok());
}

// A caller format overrides a built-in of the same name, so "date" accepts any string here.
// value_format(is_int32) also judges values that are not strings.
TEST(CustomFormats, WinOverBuiltInsAndApplyByTheirOwnTest) {
  Options options = with_draft(Draft::draft2020_12);
  options.with_format("date", any_string_format()).with_format("int32", value_format(is_int32));
  auto built =
      compile(parse_json(R"({"properties": {"d": {"format": "date"}, "n": {"format": "int32"}}})"), options);
  ASSERT_TRUE(built.ok());
  EXPECT_TRUE(built.value().is_valid(parse_json(R"({"d": "not a date"})")));
  EXPECT_FALSE(built.value().is_valid(parse_json(R"({"n": "5"})")));
  // A double written with an integral value within range passes.
  EXPECT_TRUE(built.value().is_valid(parse_json(R"({"n": 2147483647.0})")));
  // One past the largest 32-bit signed value fails.
  EXPECT_FALSE(built.value().is_valid(parse_json(R"({"n": 2147483648})")));
}

// An unknown format name compiles to no keyword at the root.
TEST(Formats, UnknownNamesCheckNothingAndBuiltInsAssertInBothDrafts) {
  auto unknown = compile(parse_json(R"({"format": "made-up"})"), with_draft(Draft::draft2020_12));
  ASSERT_TRUE(unknown.ok());
  // root_keyword_count shows that nothing was compiled for the made-up format.
  EXPECT_EQ(unknown.value().root_keyword_count(), 0u);
  for (Draft draft : {Draft::draft4, Draft::draft2020_12}) {
    auto built = compile(parse_json(R"({"format": "ipv4"})"), with_draft(draft));
    ASSERT_TRUE(built.ok());
    EXPECT_FALSE(built.value().is_valid(parse_json(R"("256.1.1.1")")));
    // ipv4 asserts with these options in both drafts and rejects an octet of 256, while the number
    // 256 is not a string and passes.
    EXPECT_TRUE(built.value().is_valid(parse_json("256")));
  }
}

// The draft 4 meta-schema is reachable without a retriever, so a schema that refers to it
// validates schemas: minLength 1 passes and -1 fails.
TEST(References, ReachTheEmbeddedMetaSchemas) {
  auto built = compile(parse_json(R"({"$ref": "http://json-schema.org/draft-04/schema#"})"),
                       with_draft(Draft::draft4));
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_TRUE(built.value().is_valid(parse_json(R"({"minLength": 1})")));
  EXPECT_FALSE(built.value().is_valid(parse_json(R"({"minLength": -1})")));
}

// a and b refer only to each other and check nothing else; compiling and validating must both end,
// and 1 is accepted.
TEST(References, CyclesTerminate) {
  auto built = compile(
      parse_json(
          R"({"$defs": {"a": {"$ref": "#/$defs/b"}, "b": {"$ref": "#/$defs/a"}}, "$ref": "#/$defs/a"})"),
      with_draft(Draft::draft2020_12));
  ASSERT_TRUE(built.ok());
  EXPECT_TRUE(built.value().is_valid(parse_json("1")));
}

// A schema naming many resources: each reference finds its own, the first named and the last,
// and a name no resource has is no resource.
TEST(References, ReachEachOfManyResourcesByItsIdentifier) {
  // Builds twenty $defs entries d0 to d19, each with its own $id and a minimum equal to its index,
  // plus an allOf with one $ref to each id.
  std::string defs;
  std::string refs;
  for (int i = 0; i < 20; ++i) {
    const std::string id = "http://example.com/d" + std::to_string(i);
    defs += (i > 0 ? ", " : "") + ("\"d" + std::to_string(i) + "\": {\"$id\": \"" + id +
                                   "\", \"minimum\": " + std::to_string(i) + "}");
    refs += (i > 0 ? ", " : "") + ("{\"$ref\": \"" + id + "\"}");
  }
  const std::string schema = R"({"$defs": {)" + defs + R"(}, "allOf": [)" + refs + "]}";
  auto built = compile(parse_json(schema), with_draft(Draft::draft2020_12));
  ASSERT_TRUE(built.ok()) << built.error().message;
  // 19 meets every minimum from 0 to 19.
  EXPECT_TRUE(built.value().is_valid(parse_json("19")));
  // 18 fails only d19's minimum of 19, so the reported location shows that the reference to the
  // last resource found that resource.
  auto error = built.value().validate(parse_json("18"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->schema_location, "/$defs/d19/minimum");

  // d20 is referred to, but no entry carries that $id; the build must fail and its message must
  // name the unresolved identifier.
  const std::string unknown = R"({"$defs": {)" + defs + R"(}, "$ref": "http://example.com/d20"})";
  auto failed = compile(parse_json(unknown), with_draft(Draft::draft2020_12));
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().message.find("http://example.com/d20"), std::string::npos)
      << failed.error().message;
}

// The error goes down to the deepest failing keyword: item 2 holds 5, which is above maximum 3, so
// both paths end at that item and keyword.
TEST(Validate, FirstErrorDescendsIntoTheFailingChild) {
  auto built = compile(parse_json(R"({"type": "object", "properties": {"list": {"items": {"maximum": 3}}}})"),
                       with_draft(Draft::draft2020_12));
  ASSERT_TRUE(built.ok());
  auto error = built.value().validate(parse_json(R"({"list": [1, 2, 5]})"));
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->instance_location, "/list/2");
  EXPECT_EQ(error->schema_location, "/properties/list/items/maximum");
  // Every item is within maximum 3, so no error is returned.
  EXPECT_FALSE(built.value().validate(parse_json(R"({"list": [1]})")).has_value());
}

// Wraps an empty schema in 1000 nested "not" objects; with the meta-schema check off, compile
// itself meets the depth and must return an error.
TEST(HostileSchemas, DeepNestingIsAnErrorNotACrash) {
  json::Value schema = json::Value::object();
  for (int i = 0; i < 1000; ++i) {
    json::Value outer = json::Value::object();
    outer.insert("not", std::move(schema));
    schema = std::move(outer);
  }
  Options options = with_draft(Draft::draft2020_12);
  options.check_meta_schema = false;
  // The build must fail; the test only checks that it returns.
  auto built = compile(schema, options);
  EXPECT_FALSE(built.ok());
}

// Each "a" must match the root again. The instance nests 3000 objects under "a", and the innermost
// {} lacks "a", so it would fail required if evaluation ever reached it.
TEST(HostileInstances, DeepValuesAgainstRecursiveSchemasStopAtTheDepthLimit) {
  auto built = compile(parse_json(R"({"properties": {"a": {"$ref": "#"}}, "required": ["a"]})"),
                       with_draft(Draft::draft2020_12));
  ASSERT_TRUE(built.ok());
  json::Value instance = json::Value::object();
  for (int i = 0; i < 3000; ++i) {
    json::Value outer = json::Value::object();
    outer.insert("a", std::move(instance));
    instance = std::move(outer);
  }
  // Evaluation gives up below the limit, counting the rest as valid; it must simply return.
  EXPECT_TRUE(built.value().is_valid(instance));
  // A sink that ignores every report; only trace's return value matters here.
  struct Sink final : TraceSink {
    void on_keyword(const InstanceLocation&, const SharedLocation&, TraceOutcome) override {}
  } sink;
  EXPECT_TRUE(built.value().trace(instance, sink));
  // validate agrees with is_valid and reports no error.
  EXPECT_FALSE(built.value().validate(instance).has_value());
}

// A thread with a small stack (as Python code may start) meets the too-deep outcome sooner, but
// never a crash.
TEST(HostileInstances, SmallThreadStacksEndDeepEvaluationsEarlyInsteadOfCrashing) {
  json::Value instance = json::Value::object();
  for (int i = 0; i < 3000; ++i) {
    json::Value outer = json::Value::object();
    outer.insert("a", std::move(instance));
    instance = std::move(outer);
  }
  // Runs both compile and evaluation on a thread with a 256 KiB stack; is_valid and validate must
  // still return and agree that there is no error.
  test_support::run_on_small_stack(256 * 1024, [&] {
    auto recursive = compile(parse_json(R"({"properties": {"a": {"$ref": "#"}}, "required": ["a"]})"),
                             with_draft(Draft::draft2020_12));
    ASSERT_TRUE(recursive.ok());
    EXPECT_TRUE(recursive.value().is_valid(instance));
    EXPECT_FALSE(recursive.value().validate(instance).has_value());
  });
}

TEST(HostileSchemas, ReferencesReusedOnEveryLevelStayBounded) {
  // d0 = allOf [d1, d1], d1 = allOf [d2, d2], ...: 2^64 paths to the last definition. Every
  // entry point must return, and a failure met early must still be reported.
  constexpr int kLevels = 64;
  // Defines d0 to d63, each as allOf of two identical references to the next entry, and d64 as an
  // integer of at least 10.
  json::Value defs = json::Value::object();
  for (int i = 0; i < kLevels; ++i) {
    std::string next = R"({"$ref": "#/$defs/d)" + std::to_string(i + 1) + R"("})";
    defs.insert("d" + std::to_string(i), parse_json(R"({"allOf": [)" + next + "," + next + "]}"));
  }
  defs.insert("d" + std::to_string(kLevels), parse_json(R"({"type": "integer", "minimum": 10})"));
  json::Value schema = parse_json(R"({"$ref": "#/$defs/d0"})");
  schema.insert("$defs", std::move(defs));
  auto built = compile(schema, with_draft(Draft::draft2020_12));
  ASSERT_TRUE(built.ok()) << built.error().message;
  struct Sink final : TraceSink {
    void on_keyword(const InstanceLocation&, const SharedLocation&, TraceOutcome) override {}
  } sink;
  const Validator& validator = built.value();
  // 50 satisfies d64, and is_valid, trace and validate must all return and agree.
  EXPECT_TRUE(validator.is_valid(parse_json("50")));
  EXPECT_TRUE(validator.trace(parse_json("50"), sink));
  EXPECT_FALSE(validator.validate(parse_json("50")).has_value());
  // 5 is an integer below minimum 10, so all three entry points report failure.
  EXPECT_FALSE(validator.is_valid(parse_json("5")));
  EXPECT_FALSE(validator.trace(parse_json("5"), sink));
  auto error = validator.validate(parse_json("5"));
  ASSERT_TRUE(error.has_value());
  // The reported keyword is the minimum in d64 itself, not a reference on the way to it.
  EXPECT_EQ(error->schema_location, "/$defs/d64/minimum");
}

TEST(HostileInstances, ManyValuesAgainstACatastrophicPatternStayCheap) {
  // Each of these strings exhausts the pattern's match budget; thousands of them in one
  // instance must not cost thousands of budgets. Strings that match at once still match.
  auto built = compile(parse_json(R"({"items": {"pattern": "^(a+)+$"}, "additionalProperties": {},
                                      "patternProperties": {"^(b+)+$": true}})"),
                       with_draft(Draft::draft2020_12));
  ASSERT_TRUE(built.ok()) << built.error().message;
  // Forty 'a' followed by 'c', which ^(a+)+$ can never match because the anchor requires only 'a'
  // up to the end.
  const std::string hopeless = std::string(40, 'a') + "c";
  json::Array items(5000, json::Value::string(hopeless));
  items.push_back(json::Value::string("aaa"));
  json::Value instance = json::Value::array(std::move(items));

  // Records the instance pointer and outcome of every pattern keyword report, ignoring all other
  // keywords.
  struct Sink final : TraceSink {
    std::vector<std::pair<std::string, TraceOutcome>> patterns;
    void on_keyword(const InstanceLocation& at, const SharedLocation& keyword,
                    TraceOutcome outcome) override {
      if (keyword->ends_with("/pattern")) patterns.emplace_back(at.to_pointer(), outcome);
    }
  } sink;
  EXPECT_FALSE(built.value().trace(instance, sink));
  // One pattern report for each item: the 5000 hopeless strings plus "aaa".
  ASSERT_EQ(sink.patterns.size(), 5001u);
  // A string that exhausts the budget counts as invalid, while "aaa" at index 5000 matches and is
  // valid.
  EXPECT_EQ(sink.patterns.front(), std::make_pair(std::string("/0"), TraceOutcome::invalid));
  EXPECT_EQ(sink.patterns.back(), std::make_pair(std::string("/5000"), TraceOutcome::valid));
  EXPECT_FALSE(built.value().is_valid(instance));

  // 5000 keys, each forty 'b' followed by 'c', a suffix and a number. Whether or not a key counts
  // as matching ^(b+)+$, its null value is accepted by both true and {}, so the object is valid.
  json::Value object = json::Value::object();
  for (int i = 0; i < 5000; ++i) object.insert(std::string(40, 'b') + "c" + std::to_string(i), json::Value());
  EXPECT_TRUE(built.value().is_valid(object));
  EXPECT_TRUE(built.value().trace(object, sink));
}

// 1e999999999 is above maximum 1e308 and must be judged without expanding its exponent.
TEST(HostileInstances, NumbersWithHugeExponentsStayCheap) {
  auto built =
      compile(parse_json(R"({"multipleOf": 0.01, "maximum": 1e308})"), with_draft(Draft::draft2020_12));
  ASSERT_TRUE(built.ok());
  EXPECT_FALSE(built.value().is_valid(parse_json("1e999999999")));
  // 1e300 is within the maximum and is an exact multiple of 0.01, namely 1e302 of them.
  EXPECT_TRUE(built.value().is_valid(parse_json("1e300")));
}

// Bounds order numbers by value, whether both are plain counts ("10", "5000"), differ in their
// number of digits, or are written with a sign, a fraction or an exponent; under draft 4 as well.
TEST(Bounds, OrderNumbersByValueHoweverWritten) {
  struct Case {
    Draft draft;
    const char* schema;
    const char* instance;
    bool valid;
  };
  const Draft d4 = Draft::draft4, d2020 = Draft::draft2020_12;
  // The cases include plain counts of different digit lengths, a fraction, exponents, -0 equal to
  // 0, and draft 4's boolean exclusive flags paired with maximum or minimum.
  const std::vector<Case> cases = {
      {d2020, R"({"minimum": 10})", "9", false},
      {d2020, R"({"minimum": 10})", "10", true},
      {d2020, R"({"minimum": 10})", "100", true},
      {d2020, R"({"minimum": 10})", "-100", false},
      {d2020, R"({"maximum": 5000})", "5000", true},
      {d2020, R"({"maximum": 5000})", "5001", false},
      {d2020, R"({"maximum": 5000})", "999", true},
      {d2020, R"({"maximum": 5000})", "10000", false},
      {d2020, R"({"exclusiveMinimum": 0})", "0", false},
      {d2020, R"({"exclusiveMinimum": 0})", "1", true},
      {d2020, R"({"exclusiveMaximum": 10})", "10", false},
      {d2020, R"({"exclusiveMaximum": 10})", "9", true},
      {d2020, R"({"minimum": 1e3})", "999", false},
      {d2020, R"({"minimum": 1e3})", "1000", true},
      {d2020, R"({"maximum": 10})", "10.0", true},
      {d2020, R"({"minimum": 10})", "9.5", false},
      {d2020, R"({"minimum": 10})", "1e1", true},
      {d2020, R"({"maximum": 0})", "-0", true},
      {d2020, R"({"maximum": 2.5})", "2", true},
      {d2020, R"({"maximum": 2.5})", "3", false},
      {d4, R"({"maximum": 10, "exclusiveMaximum": true})", "10", false},
      {d4, R"({"maximum": 10, "exclusiveMaximum": true})", "9", true},
      {d4, R"({"minimum": 0, "exclusiveMinimum": true})", "0", false},
  };
  // Each case compiles its own schema under its draft and checks one instance.
  for (const Case& c : cases) {
    auto built = compile(parse_json(c.schema), with_draft(c.draft));
    ASSERT_TRUE(built.ok()) << c.schema;
    EXPECT_EQ(built.value().is_valid(parse_json(c.instance)), c.valid) << c.schema << " " << c.instance;
  }
}

// json_equal and json_compare must agree. Numbers are equal by value, also when nested, as 1e2 and
// 100 are. Values of different kinds are never equal, so false is not 0 and "1" is not 1. Arrays
// compare in order, and objects need the same members.
TEST(Equality, NumbersByValueKindsApart) {
  struct Case {
    std::string a, b;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"1", "1.0", true},
      {R"({"a": 1})", R"({"a": 1.0})", true},
      {"[1, 2]", "[2, 1]", false},
      {"false", "0", false},
      {R"({"a": 1})", R"({"a": 1, "b": 2})", false},
      {"null", "null", true},
      {R"("1")", "1", false},
      {"[[1e2]]", "[[100]]", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_equal(parse_json(c.a), parse_json(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(json_compare(parse_json(c.a), parse_json(c.b)) == 0, c.equal) << c.a << " vs " << c.b;
  }
}

// Longer lists than a pairwise look covers: written in order, out of order, or with equal
// items apart or written differently.
TEST(Equality, LongListsAreUniqueByValue) {
  struct Case {
    const char* items;
    bool unique;
  };
  // Ten items each. A duplicate may be the last pair, the first and the last, or written
  // differently, as 9.0 or 1e0 for an earlier 9 or 1. The mixed list has no two items of the same
  // kind and value, while the reversed one repeats {"a": 1} as {"a": 1.0}.
  const std::vector<Case> cases = {
      {R"(["a", "b", "c", "d", "e", "f", "g", "h", "i", "j"])", true},
      {R"(["j", "i", "h", "g", "f", "e", "d", "c", "b", "a"])", true},
      {R"(["a", "b", "c", "d", "e", "f", "g", "h", "i", "i"])", false},
      {R"(["a", "b", "c", "d", "e", "f", "g", "h", "i", "a"])", false},
      {R"([1, 2, 3, 4, 5, 6, 7, 8, 9, 9.0])", false},
      {R"([1, 2, 3, 4, 5, 6, 7, 8, 9, 1e0])", false},
      {R"([null, false, true, 0, 1, "a", "b", [1], {"a": 1}, {"b": 1}])", true},
      {R"([{"a": 1}, [1], "b", "a", 1, 0, true, false, null, {"a": 1.0}])", false},
  };
  // The same cases must give the same answers under both drafts.
  for (const Draft draft : {Draft::draft4, Draft::draft2020_12}) {
    auto built = compile(parse_json(R"({"uniqueItems": true})"), with_draft(draft));
    ASSERT_TRUE(built.ok());
    for (const Case& c : cases) EXPECT_EQ(built.value().is_valid(parse_json(c.items)), c.unique) << c.items;
  }
}

}  // namespace
}  // namespace vt::jsonschema
