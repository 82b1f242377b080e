// The trace contract: which locations each keyword reports, with which outcome, in which order.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "json/hash.h"
#include "json/pointer.h"
#include "jsonschema/formats/checks.h"
#include "jsonschema/location_interner.h"
#include "jsonschema/validator.h"
#include "test_support.h"

namespace vt::jsonschema {
namespace {

using Report = std::tuple<std::string, std::string, int>;  // instance location, keyword location, outcome

// Collects every report a trace makes, in the order the trace makes them, so a test can compare
// the whole sequence with one equality check against a case's expected list.
class RecordingSink final : public TraceSink {
 public:
  void on_keyword(const InstanceLocation& instance, const SharedLocation& keyword,
                  TraceOutcome outcome) override {
    // The instance location becomes its pointer text and the keyword location is taken as its
    // shared text. The outcome is stored as an int: in the cases below, 0 is a keyword that holds,
    // 1 one that fails and 2 one that does not apply to the value.
    reports.emplace_back(instance.to_pointer(), *keyword, static_cast<int>(outcome));
  }
  // Kept in call order, since the expected lists in the cases are ordered and the comparison is
  // element by element.
  std::vector<Report> reports;
};

using test_support::parse_json;

// A caller keyword in the manner of "nullable": false rejects null.
class NotNull final : public KeywordValidator {
 public:
  // Judges every kind of value: anything but null passes. That is why the case that validates 5
  // expects 0 and never 2.
  std::optional<std::string> validate(const json::Value& v) const override {
    if (v.is_null()) return "instance is null";
    return std::nullopt;
  }
};

// Builds the options every test compiles with. It sets the draft and registers "uuid" as a string
// format, "int32" as a value format and the caller keyword "x-not-null". The format and
// custom-keyword cases depend on exactly these registrations.
Options options_for(Draft draft) {
  Options options;
  options.draft = draft;
  options.with_format("uuid", string_format(is_uuid))
      .with_format("int32", value_format(is_int32))
      .with_keyword("x-not-null",
                    [](const json::Value&, std::string_view) -> Result<std::unique_ptr<KeywordValidator>> {
                      // The factory ignores the keyword's schema value and its path, so every use
                      // of "x-not-null" compiles to a fresh NotNull. The explicit conversion to
                      // the base pointer matches the factory's declared result type.
                      return std::unique_ptr<KeywordValidator>(std::make_unique<NotNull>());
                    });
  return options;
}

// One row of the trace table: a schema and an instance, both as JSON text, compiled under the
// given draft.
struct Case {
  std::string name;
  Draft draft;
  std::string schema;
  std::string instance;
  // The complete ordered report list. An empty list means the trace must report nothing at all, as
  // in "if alone is silent".
  std::vector<Report> expected;
};

constexpr Draft d4 = Draft::draft4;
constexpr Draft d2020 = Draft::draft2020_12;

// Each row is compiled with options_for(draft), traced, and its reports compared in full. For
// example, "anyOf with two members" on 5 gives type integer 0, its member 0, then minimum 10 as 1
// and its member 1, then anyOf 0, because one member held.
std::vector<Case> cases() {
  return {
      // Domains: numeric, string, array and object keywords are not applicable elsewhere;
      // type never is.
      {"number keywords on a string",
       d2020,
       R"({"type": "integer", "minimum": 1})",
       R"("x")",
       {{"", "/minimum", 2}, {"", "/type", 1}}},
      {"number keywords on a number",
       d2020,
       R"({"type": "integer", "minimum": 1})",
       "5",
       {{"", "/minimum", 0}, {"", "/type", 0}}},
      {"other domains on a number",
       d2020,
       R"({"minItems": 1, "minLength": 1, "pattern": "a", "properties": {"a": {}}, "required": ["a"],
           "maxProperties": 1, "uniqueItems": true, "multipleOf": 2})",
       "5",
       {{"", "/maxProperties", 2},
        {"", "/minItems", 2},
        {"", "/minLength", 2},
        {"", "/multipleOf", 1},
        {"", "/pattern", 2},
        {"", "/properties", 2},
        {"", "/required", 2},
        {"", "/uniqueItems", 2}}},
      {"enum and const never not applicable",
       d2020,
       R"({"const": 1, "enum": [1.0, 2]})",
       "1",
       {{"", "/const", 0}, {"", "/enum", 0}}},

      // Formats: registered ones by their applicability, built-in ones for strings, unknown
      // ones not at all.
      {"registered string format on a number", d2020, R"({"format": "uuid"})", "5", {{"", "/format", 2}}},
      {"registered string format on a string",
       d2020,
       R"({"format": "uuid"})",
       R"("nope")",
       {{"", "/format", 1}}},
      {"registered number format on a string",
       d2020,
       R"({"format": "int32"})",
       R"("5")",
       {{"", "/format", 1}}},
      {"registered number format on a number", d2020, R"({"format": "int32"})", "5", {{"", "/format", 0}}},
      {"built-in format on a number", d2020, R"({"format": "date"})", "5", {{"", "/format", 2}}},
      {"built-in format on a string",
       d2020,
       R"({"format": "date"})",
       R"("2020-02-30")",
       {{"", "/format", 1}}},
      {"built-in format in draft 4",
       d4,
       R"({"format": "date-time"})",
       R"("1963-06-19T08:30:06Z")",
       {{"", "/format", 0}}},
      {"unknown format",
       d2020,
       R"({"format": "no-such-format", "type": "string"})",
       R"("x")",
       {{"", "/type", 0}}},
      {"format the draft does not know", d4, R"({"format": "duration"})", R"("x")", {}},

      // Caller keywords judge every kind.
      {"custom keyword valid", d2020, R"({"x-not-null": true})", "5", {{"", "/x-not-null", 0}}},
      {"custom keyword invalid", d2020, R"({"x-not-null": true})", "null", {{"", "/x-not-null", 1}}},

      // The false schema reports at its own node location.
      {"false property",
       d2020,
       R"({"properties": {"a": false}})",
       R"({"a": 1})",
       {{"/a", "/properties/a", 1}, {"", "/properties/a", 1}, {"", "/properties", 1}}},
      {"false root", d2020, "false", "1", {{"", "", 1}}},

      // Several subschemas: each member's node location, then the keyword; no short-circuit.
      {"anyOf with two members",
       d2020,
       R"({"anyOf": [{"type": "integer"}, {"minimum": 10}]})",
       "5",
       {{"", "/anyOf/0/type", 0},
        {"", "/anyOf/0", 0},
        {"", "/anyOf/1/minimum", 1},
        {"", "/anyOf/1", 1},
        {"", "/anyOf", 0}}},
      {"oneOf with two members",
       d2020,
       R"({"oneOf": [{"type": "integer"}, {"minimum": 1}]})",
       "5",
       {{"", "/oneOf/0/type", 0},
        {"", "/oneOf/0", 0},
        {"", "/oneOf/1/minimum", 0},
        {"", "/oneOf/1", 0},
        {"", "/oneOf", 1}}},
      {"allOf with two members",
       d2020,
       R"({"allOf": [{"type": "string"}, {"minimum": 1}]})",
       "5",
       {{"", "/allOf/0/type", 1},
        {"", "/allOf/0", 1},
        {"", "/allOf/1/minimum", 0},
        {"", "/allOf/1", 0},
        {"", "/allOf", 1}}},
      {"prefixItems positions",
       d2020,
       R"({"prefixItems": [{"type": "integer"}, {"type": "string"}]})",
       "[1]",
       {{"/0", "/prefixItems/0/type", 0}, {"", "/prefixItems/0", 0}, {"", "/prefixItems", 0}}},
      {"draft 4 tuple items",
       d4,
       R"({"items": [{"type": "integer"}], "additionalItems": false})",
       R"([1, 2])",
       {{"/1", "/additionalItems", 1},
        {"", "/additionalItems", 1},
        {"/0", "/items/0/type", 0},
        {"", "/items/0", 0},
        {"", "/items", 0}}},
      {"items with one schema reports once",
       d2020,
       R"({"items": {"type": "integer"}})",
       R"([1, "a"])",
       {{"/0", "/items/type", 0}, {"/1", "/items/type", 1}, {"", "/items", 1}}},
      {"patternProperties matches",
       d2020,
       R"({"patternProperties": {"^a": {"type": "integer"}}})",
       R"({"ab": "x", "b": 1})",
       {{"/ab", "/patternProperties/^a/type", 1},
        {"", "/patternProperties/^a", 1},
        {"", "/patternProperties", 1}}},

      // Object applicators with nothing subject to them are not applicable.
      {"properties without a named key",
       d2020,
       R"({"properties": {"a": {"type": "integer"}}})",
       R"({"b": 1})",
       {{"", "/properties", 2}}},
      {"additionalProperties with nothing left",
       d2020,
       R"({"properties": {"a": {}}, "additionalProperties": {"type": "integer"}})",
       R"({"a": "x"})",
       {{"", "/additionalProperties", 2}, {"", "/properties/a", 0}, {"", "/properties", 0}}},
      {"additionalProperties false",
       d2020,
       R"({"additionalProperties": false})",
       R"({"a": 1})",
       {{"/a", "/additionalProperties", 1}, {"", "/additionalProperties", 1}}},

      // required: each member, then the keyword.
      {"required members",
       d2020,
       R"({"required": ["a", "b"]})",
       R"({"a": 1})",
       {{"", "/required/0", 0}, {"", "/required/1", 1}, {"", "/required", 1}}},
      {"required on a non-object", d2020, R"({"required": ["a"]})", "[]", {{"", "/required", 2}}},
      // Sorted names are matched walking the members alongside: names before, among, after and
      // between them, and a name that is a prefix of a member's.
      {"required sorted, around the members",
       d2020,
       R"({"required": ["a", "b", "bb", "c", "d", "z"]})",
       R"({"bb": 1, "bbb": 2, "c": 3, "e": 4})",
       {{"", "/required/0", 1},
        {"", "/required/1", 1},
        {"", "/required/2", 0},
        {"", "/required/3", 0},
        {"", "/required/4", 1},
        {"", "/required/5", 1},
        {"", "/required", 1}}},
      {"required unsorted",
       d2020,
       R"({"required": ["z", "c", "a"]})",
       R"({"a": 1, "c": 2})",
       {{"", "/required/0", 1}, {"", "/required/1", 0}, {"", "/required/2", 0}, {"", "/required", 1}}},
      {"required of an empty object",
       d2020,
       R"({"required": ["a", "b"]})",
       "{}",
       {{"", "/required/0", 1}, {"", "/required/1", 1}, {"", "/required", 1}}},
      {"dependentRequired lists",
       d2020,
       R"({"dependentRequired": {"a": ["b"], "c": ["d"]}})",
       R"({"a": 1})",
       {{"", "/dependentRequired/a/0", 1}, {"", "/dependentRequired/a", 1}, {"", "/dependentRequired", 1}}},
      {"draft 4 dependencies of both kinds",
       d4,
       R"({"dependencies": {"a": ["b"], "b": {"required": ["c"]}}})",
       R"({"a": 1, "b": 2, "c": 3})",
       {{"", "/dependencies/a/0", 0},
        {"", "/dependencies/a", 0},
        {"", "/dependencies/b/required/0", 0},
        {"", "/dependencies/b/required", 0},
        {"", "/dependencies/b", 0},
        {"", "/dependencies", 0}}},

      // contains and its bounds.
      {"contains with minContains",
       d2020,
       R"({"contains": {"type": "integer"}, "minContains": 2})",
       R"([1, "x"])",
       {{"/0", "/contains/type", 0},
        {"/1", "/contains/type", 1},
        {"", "/contains", 0},
        {"", "/minContains", 1}}},
      {"contains without a match",
       d2020,
       R"({"contains": {"type": "integer"}, "maxContains": 1})",
       R"(["x"])",
       {{"/0", "/contains/type", 1}, {"", "/contains", 1}, {"", "/maxContains", 0}}},
      {"contains on a non-array",
       d2020,
       R"({"contains": {"type": "integer"}, "minContains": 0, "maxContains": 1})",
       "5",
       {{"", "/contains", 2}, {"", "/minContains", 2}, {"", "/maxContains", 2}}},

      // Single-member combinators.
      {"allOf with one member",
       d2020,
       R"({"allOf": [{"type": "integer"}]})",
       "5",
       {{"", "/allOf/0/type", 0}, {"", "/allOf/0", 0}}},
      {"anyOf with one member",
       d2020,
       R"({"anyOf": [{"type": "integer"}]})",
       R"("x")",
       {{"", "/anyOf/0/type", 1}, {"", "/anyOf", 1}}},
      {"oneOf with one member, traced like anyOf",
       d2020,
       R"({"oneOf": [{"type": "integer"}]})",
       "5",
       {{"", "/oneOf/0/type", 0}, {"", "/oneOf", 0}}},
      {"oneOf with one failing member",
       d4,
       R"({"oneOf": [{"type": "integer", "minimum": 1}]})",
       "0",
       {{"", "/oneOf/0/minimum", 1}, {"", "/oneOf/0/type", 0}, {"", "/oneOf", 1}}},

      // not: the subschema's outcome, then the negation.
      {"not",
       d2020,
       R"({"not": {"type": "string"}})",
       "5",
       {{"", "/not/type", 1}, {"", "/not", 1}, {"", "/not", 0}}},
      {"not true", d2020, R"({"not": true})", "5", {{"", "/not", 0}, {"", "/not", 1}}},

      // if/then/else: the condition, then the branch taken.
      {"if then taken",
       d2020,
       R"({"if": {"type": "integer"}, "then": {"minimum": 0}, "else": {"maxLength": 1}})",
       "-1",
       {{"", "/if/type", 0}, {"", "/if", 0}, {"", "/then/minimum", 1}, {"", "/then", 1}}},
      {"if else taken",
       d2020,
       R"({"if": {"type": "integer"}, "then": {"minimum": 0}, "else": {"maxLength": 1}})",
       R"("ab")",
       {{"", "/if/type", 1}, {"", "/if", 1}, {"", "/else/maxLength", 1}, {"", "/else", 1}}},
      {"if without the branch",
       d2020,
       R"({"if": {"type": "integer"}, "then": {"minimum": 0}})",
       R"("ab")",
       {{"", "/if/type", 1}, {"", "/if", 1}}},
      {"if alone is silent", d2020, R"({"if": {"type": "integer"}})", "5", {}},

      // dependentSchemas: applying subschemas against the whole object, then the keyword.
      {"dependentSchemas applied",
       d2020,
       R"({"dependentSchemas": {"a": {"required": ["b"]}, "z": {}}})",
       R"({"a": 1})",
       {{"", "/dependentSchemas/a/required/0", 1},
        {"", "/dependentSchemas/a/required", 1},
        {"", "/dependentSchemas/a", 1},
        {"", "/dependentSchemas", 1}}},
      {"dependentSchemas none applied",
       d2020,
       R"({"dependentSchemas": {"a": {"required": ["b"]}}})",
       R"({"c": 1})",
       {{"", "/dependentSchemas", 2}}},
      {"dependentSchemas on a non-object",
       d2020,
       R"({"dependentSchemas": {"a": {"required": ["b"]}}})",
       "5",
       {{"", "/dependentSchemas", 2}}},

      // propertyNames: names traced at the object's location.
      {"propertyNames",
       d2020,
       R"({"propertyNames": {"maxLength": 2}})",
       R"({"abc": 1, "d": 2})",
       {{"", "/propertyNames/maxLength", 1}, {"", "/propertyNames/maxLength", 0}, {"", "/propertyNames", 1}}},
      {"propertyNames on an empty object",
       d2020,
       R"({"propertyNames": {"maxLength": 2}})",
       "{}",
       {{"", "/propertyNames", 2}}},
      {"propertyNames false, non-empty",
       d2020,
       R"({"propertyNames": false})",
       R"({"a": 1})",
       {{"", "/propertyNames", 1}}},
      {"propertyNames false, empty", d2020, R"({"propertyNames": false})", "{}", {{"", "/propertyNames", 0}}},
      {"propertyNames false, not an object",
       d2020,
       R"({"propertyNames": false})",
       "1",
       {{"", "/propertyNames", 2}}},

      // unevaluatedProperties: what the siblings left.
      {"unevaluatedProperties",
       d2020,
       R"({"properties": {"a": {}}, "unevaluatedProperties": {"type": "integer"}})",
       R"({"a": "x", "b": "y"})",
       {{"", "/properties/a", 0},
        {"", "/properties", 0},
        {"/b", "/unevaluatedProperties/type", 1},
        {"", "/unevaluatedProperties", 1}}},
      {"unevaluatedItems on a non-array",
       d2020,
       R"({"unevaluatedItems": false})",
       "{}",
       {{"", "/unevaluatedItems", 2}}},

      // Draft 4 bounds with a boolean exclusive flag report twice.
      {"draft 4 exclusive maximum",
       d4,
       R"({"maximum": 5, "exclusiveMaximum": true})",
       "5",
       {{"", "/maximum", 1}, {"", "/exclusiveMaximum", 1}}},
      {"draft 4 exclusive minimum on a string",
       d4,
       R"({"minimum": 5, "exclusiveMinimum": false})",
       R"("x")",
       {{"", "/minimum", 2}, {"", "/exclusiveMinimum", 2}}},

      // References: the target's keywords, the reference, then the decoded fragment.
      {"ref with an escaped fragment",
       d4,
       R"({"$ref": "#/definitions/a%25b", "definitions": {"a%b": {"type": "integer"}}})",
       "5",
       {{"", "/definitions/a%b/type", 0}, {"", "/$ref", 0}, {"", "/definitions/a%b", 0}}},
      {"draft 4 ref hides its siblings",
       d4,
       R"({"$ref": "#/definitions/a", "minLength": 9, "definitions": {"a": {}}})",
       R"("x")",
       {{"", "/$ref", 0}, {"", "/definitions/a", 0}}},
      {"2020-12 ref beside siblings",
       d2020,
       R"({"$ref": "#/$defs/a", "minLength": 9, "$defs": {"a": {}}})",
       R"("x")",
       {{"", "/$ref", 0}, {"", "/$defs/a", 0}, {"", "/minLength", 1}}},
      {"ref to the root has no second location",
       d2020,
       R"({"properties": {"a": {"$ref": "#"}}, "type": "object"})",
       R"({"a": 5})",
       {{"/a", "/properties", 2},
        {"/a", "/type", 1},
        {"/a", "/properties/a/$ref", 1},
        {"", "/properties/a", 1},
        {"", "/properties", 1},
        {"", "/type", 0}}},
      {"recursive reference ends at the cycle guard",
       d2020,
       R"({"$ref": "#/$defs/Node", "$defs": {"Node": {"allOf": [{"$ref": "#/$defs/Node"}]}}})",
       "1",
       {{"", "/$defs/Node/allOf/0/$ref", 0},
        {"", "/$defs/Node", 0},
        {"", "/$defs/Node/allOf/0", 0},
        {"", "/$ref", 0},
        {"", "/$defs/Node", 0}}},
      {"dynamic reference reports only itself",
       d2020,
       R"({"$dynamicAnchor": "n", "properties": {"a": {"$dynamicRef": "#n"}}, "type": "object"})",
       R"({"a": {"a": 1}})",
       {{"/a", "/properties/a/$dynamicRef", 1},
        {"", "/properties/a", 1},
        {"", "/properties", 1},
        {"", "/type", 0}}},
  };
}

// Parameterized over cases(); each row becomes its own named test.
class TraceContract : public testing::TestWithParam<Case> {};

// Besides the exact report sequence, this checks that trace's returned verdict matches is_valid.
// Tracing must therefore never change whether an instance is accepted.
TEST_P(TraceContract, ReportsInOrder) {
  const Case& c = GetParam();
  auto built = compile(parse_json(c.schema), options_for(c.draft));
  // ASSERT stops the test on a compile failure, printing the error message, so built.value() is
  // never reached on a failed result.
  ASSERT_TRUE(built.ok()) << built.error().message;
  json::Value instance = parse_json(c.instance);
  RecordingSink sink;
  // trace both feeds the sink and returns the overall verdict; both are checked below.
  bool traced = built.value().trace(instance, sink);
  EXPECT_EQ(sink.reports, c.expected);
  // For "draft 4 ref hides its siblings", trace must return true even though minLength 9 would
  // reject "x", because is_valid ignores that sibling too.
  EXPECT_EQ(traced, built.value().is_valid(instance));
}

// gtest test names allow only letters, digits and underscores, so every other character becomes
// '_'. For example, "oneOf with one member, traced like anyOf" becomes
// "oneOf_with_one_member__traced_like_anyOf".
INSTANTIATE_TEST_SUITE_P(Rules, TraceContract, testing::ValuesIn(cases()), [](const auto& info) {
  std::string name;
  // The cast to unsigned char keeps std::isalnum defined for bytes above 0x7F, where a plain char
  // would be negative.
  for (char ch : info.param.name) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
  return name;
});

// "properties" visits exactly the members it names, in key order, whichever way it pairs them:
// side by side for objects of similar size, by lookup when one side is far smaller.
struct PropertiesCase {
  // Shown by PrintTo and turned into the test name.
  std::string name;
  // Names given to "properties" in the schema, in this order.
  std::vector<std::string> properties;
  // Member names of the instance object, in this order, each with the value 1.
  std::vector<std::string> members;
};

// Lets gtest print a failing parameter by its name alone, instead of dumping both name lists.
void PrintTo(const PropertiesCase& c, std::ostream* os) { *os << c.name; }

// Produces prefix followed by i * step for i below count. For example, numbered("p", 30, 2) gives
// p0, p2, up to p58.
std::vector<std::string> numbered(const char* prefix, std::size_t count, std::size_t step = 1) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < count; ++i) out.push_back(prefix + std::to_string(i * step));
  return out;
}

std::vector<PropertiesCase> properties_cases() {
  // Mixes one-letter names, a prefix pair ("a" and "ab"), a multi-byte name, a name that needs
  // pointer escaping ("~1") and an uppercase letter that sorts before lowercase.
  std::vector<std::string> mixed = {"a", "ab", "b", "z", "\xC3\xA9t\xC3\xA9", "~1", "A"};
  // Only p0 to p38 of these thirty overlap the forty named p0 to p39, so twenty members are named;
  // p40 to p58 and the three extras below are not.
  std::vector<std::string> some = numbered("p", 30, 2);
  some.insert(some.end(), {"a", "\xC3\xA9t\xC3\xA9", "zz"});
  // The cases are named for size: similar counts on both sides, far fewer members, far fewer
  // properties, and an empty instance.
  return {
      {"similar sizes, interleaved", numbered("p", 40), some},
      {"similar sizes, prefixes and bytes above 0x7F",
       mixed,
       {"ab", "b", "\xC3\xA9t\xC3\xA9", "aa", "zzz", "A"}},
      {"similar sizes, nothing shared", numbered("p", 20), numbered("q", 20)},
      {"similar sizes, the empty name", {"", "a", "b", "\xC3"}, {"", "b", "c", "\xC3\xA9"}},
      {"far fewer members", numbered("p", 200), {"p7", "p150", "x", "p0"}},
      // Names alike in their first and last eight bytes, told apart only in the middle.
      {"far fewer members, names alike at both ends",
       numbered("prefix__", 24),
       {"prefix__1", "prefix__17", "prefix__170", "prefix__x"}},
      {"far fewer members, long names alike at both ends",
       {"aaaaaaaa0zzzzzzzz", "aaaaaaaa1zzzzzzzz", "aaaaaaaa2zzzzzzzz", "aaaaaaaa3zzzzzzzz",
        "aaaaaaaa4zzzzzzzz", "aaaaaaaa5zzzzzzzz", "aaaaaaaa6zzzzzzzz", "aaaaaaaa7zzzzzzzz",
        "aaaaaaaa8zzzzzzzz", "aaaaaaaa9zzzzzzzz"},
       {"aaaaaaaa3zzzzzzzz", "aaaaaaaaXzzzzzzzz", "aaaaaaaazzzzzzzz"}},
      {"far fewer members, short names and the empty one",
       {"", "a", "b", "ab", "ba", "~0", "a/b", "\xC3\xA9", "\xC3", "zz", "z", "Z"},
       {"", "a/b", "\xC3\xA9", "q"}},
      {"far fewer properties", {"p3", "p90", "nope"}, numbered("p", 100)},
      {"an empty object", numbered("p", 5), {}},
  };
}

// Both tests below run over every properties_cases() row.
class PropertiesPairing : public testing::TestWithParam<PropertiesCase> {};

// Every named property checks type integer and every member is 1, so each visit passes and is
// reported with keyword location "/properties/<name>/type". Collecting those reports' instance
// locations gives exactly the members visited, in visiting order.
TEST_P(PropertiesPairing, VisitsTheMembersNamedInKeyOrder) {
  const PropertiesCase& c = GetParam();
  json::Object properties, members;
  for (const std::string& name : c.properties)
    properties.emplace_back(name, parse_json(R"({"type": "integer"})"));
  for (const std::string& name : c.members) members.emplace_back(name, json::Value::number(std::int64_t{1}));
  json::Value schema = json::Value::object({{"properties", json::Value::object(std::move(properties))}});
  auto built = compile(schema, options_for(Draft::draft2020_12));
  ASSERT_TRUE(built.ok());
  RecordingSink sink;
  // All member values are integers, so the trace must hold whatever pairing strategy is used.
  EXPECT_TRUE(built.value().trace(json::Value::object(std::move(members)), sink));
  std::vector<std::string> visited, expected;
  for (const auto& [instance, keyword, outcome] : sink.reports) {
    // Only the subschemas' type checks end in "/type"; the reports for "/properties/<name>" and
    // for "/properties" itself are skipped.
    if (keyword.ends_with("/type")) visited.push_back(instance);
  }
  // Sets give the expected key order: std::string compares bytes as unsigned, so multi-byte names
  // sort after ASCII and "A" sorts before "a".
  std::set<std::string> named(c.properties.begin(), c.properties.end());
  std::set<std::string> present(c.members.begin(), c.members.end());
  // Walking the members' set in order, the expected list is the sorted intersection of members and
  // named properties; it is empty for "an empty object" and for "nothing shared".
  for (const std::string& name : present) {
    if (named.contains(name)) {
      std::string pointer;
      // Escapes the name the way the trace's pointers do, so "a/b" becomes "/a~1b" and the empty
      // name becomes "/".
      json::append_pointer_segment(pointer, name);
      expected.push_back(pointer);
    }
  }
  // Fails on a member visited twice, a member missed, an unnamed member visited, or the right
  // members visited out of order.
  EXPECT_EQ(visited, expected);
}

// "additionalProperties" beside the same "properties" holds exactly when every member is named.
TEST_P(PropertiesPairing, LeaveTheNamedMembersOutOfAdditionalProperties) {
  // Here each named property is the true schema, so the result depends only on whether
  // additionalProperties false finds an unnamed member.
  const PropertiesCase& c = GetParam();
  json::Object properties, members;
  for (const std::string& name : c.properties) properties.emplace_back(name, json::Value::boolean(true));
  for (const std::string& name : c.members) members.emplace_back(name, json::Value::number(std::int64_t{1}));
  json::Value schema = json::Value::object({{"properties", json::Value::object(std::move(properties))},
                                            {"additionalProperties", json::Value::boolean(false)}});
  auto built = compile(schema, options_for(Draft::draft2020_12));
  ASSERT_TRUE(built.ok());
  const std::set<std::string> named(c.properties.begin(), c.properties.end());
  // all_of over no members is true, so "an empty object" must validate; "far fewer properties"
  // names only p3 and p90 of a hundred members and must not.
  const bool all_named = std::all_of(c.members.begin(), c.members.end(),
                                     [&](const std::string& name) { return named.contains(name); });
  EXPECT_EQ(built.value().is_valid(json::Value::object(std::move(members))), all_named);
}

// Same renaming as the trace table, so "similar sizes, the empty name" becomes
// "similar_sizes__the_empty_name".
INSTANTIATE_TEST_SUITE_P(Sizes, PropertiesPairing, testing::ValuesIn(properties_cases()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// The schema reaches a member's array items through additionalProperties then items. The key
// "a/b~c" must appear with "/" written as "~1" and "~" as "~0".
TEST(TraceLocations, InstanceLocationsEscapeKeys) {
  auto built =
      compile(parse_json(R"({"additionalProperties": {"items": {"type": "string"}}})"), options_for(d2020));
  ASSERT_TRUE(built.ok());
  RecordingSink sink;
  built.value().trace(parse_json(R"({"a/b~c": [1]})"), sink);
  ASSERT_FALSE(sink.reports.empty());
  // The first report is the item's type check, which comes before the keywords that enclose it.
  EXPECT_EQ(std::get<0>(sink.reports.front()), "/a~1b~0c/0");
}

// Every location a trace reports finds, in the instance, the very value its pointer text names:
// escaped keys, array items, and a nesting deeper than the chain kept inline.
// The validator's locations know their value: the one their pointer names, whichever keyword
// made them (a name judged under "propertyNames" is reported at its object's location).
TEST(TraceLocations, InstanceLocationsFindTheValueTheirPointerNames) {
  // One recursive "$defs/any" schema sends every member, item, "0" property, "a..." pattern match
  // and contains candidate back through itself. Every kind of location, including the object
  // locations used for propertyNames, ends up reported.
  auto built = compile(parse_json(R"({"$defs": {"any": {"type": ["object", "array", "integer", "string"],
      "additionalProperties": {"$ref": "#/$defs/any"}, "items": {"$ref": "#/$defs/any"},
      "properties": {"0": {"$ref": "#/$defs/any"}}, "patternProperties": {"^a": {"$ref": "#/$defs/any"}},
      "propertyNames": {"maxLength": 9}, "contains": {"type": "integer"}}},
      "$ref": "#/$defs/any"})"),
                       options_for(d2020));
  ASSERT_TRUE(built.ok());
  // The core holds escaped keys, nested arrays, the key "0" and the empty key.
  std::string deep = R"({"a/b~c": [1, {"x": "y"}], "0": [[2]], "": 3})";
  // Even rounds wrap the text in {"k": ...} and odd rounds in [...], forty levels in all, with an
  // array outermost.
  for (int i = 0; i < 40; ++i) deep = (i % 2 ? "[" : R"({"k": )") + deep + (i % 2 ? "]" : "}");
  const json::Value instance = parse_json(deep);
  std::size_t checked = 0;
  // For each report, the pointer text is resolved independently, then the location's own lookup
  // and its stored value must give the very same address, not just an equal value.
  auto sink = FunctionTraceSink([&](const InstanceLocation& at, const SharedLocation&, TraceOutcome) {
    const json::Value* expected = json::resolve_pointer(instance, at.to_pointer());
    // A failed ASSERT inside the lambda returns only from the lambda, so that report is not
    // counted in checked.
    ASSERT_NE(expected, nullptr) << at.to_pointer();
    EXPECT_EQ(at.find_in(instance), expected) << at.to_pointer();
    EXPECT_EQ(at.value(), expected) << at.to_pointer();
    ++checked;
  });
  built.value().trace(instance, sink);
  // A floor on how many reports were checked, so a trace that reported almost nothing would not
  // pass by default.
  EXPECT_GT(checked, 40u);
}

// A segment that does not fit its value finds nothing (the pointer text decides those).
TEST(TraceLocations, InstanceLocationsOfTheWrongKindFindNothing) {
  // The member "0" lets an index segment and a key segment share the pointer text "/0" while
  // reaching different things.
  const json::Value instance = parse_json(R"({"0": {"a": 1}, "list": [{"a": 2}]})");
  const InstanceLocation root;
  // An index into an object finds nothing even though the object has a key "0": the kind of
  // segment counts, not just its text.
  const InstanceLocation index_into_object(root, std::size_t{0});
  const InstanceLocation list(root, "list");
  // Likewise, a key into an array finds nothing even though item 0 exists.
  const InstanceLocation key_into_array(list, "0");
  // The list holds one item, so index 1 is past its end.
  const InstanceLocation past_the_end(list, std::size_t{1});
  const InstanceLocation item(list, std::size_t{0});
  // A key under an index under a key; it must land on the same value that the pointer "/list/0/a"
  // names.
  const InstanceLocation member(item, "a");
  EXPECT_EQ(root.find_in(instance), &instance);
  EXPECT_EQ(index_into_object.find_in(instance), nullptr);
  EXPECT_EQ(key_into_array.find_in(instance), nullptr);
  EXPECT_EQ(past_the_end.find_in(instance), nullptr);
  ASSERT_NE(member.find_in(instance), nullptr);
  EXPECT_EQ(member.find_in(instance), json::resolve_pointer(instance, "/list/0/a"));
}

TEST(TraceLocations, CatastrophicPatternGivesUpAsNoMatch) {
  // The nested quantifier against 5000 'a's followed by a 'b' is the input this test names
  // catastrophic. Giving up must count as no match, so the string fails.
  auto built = compile(parse_json(R"({"pattern": "^(a+)+$"})"), options_for(d2020));
  ASSERT_TRUE(built.ok());
  json::Value subject = json::Value::string(std::string(5000, 'a') + "b");
  EXPECT_FALSE(built.value().is_valid(subject));
  RecordingSink sink;
  // The trace agrees with is_valid and reports only the pattern keyword as failing.
  EXPECT_FALSE(built.value().trace(subject, sink));
  EXPECT_EQ(sink.reports, (std::vector<Report>{{"", "/pattern", 1}}));
}

// Validators compiled with one interner (the schemas of one load) hold each location text once,
// yet number their locations on their own: a report hands over the validator's own record, so its
// number indexes that validator's pool and its text is the shared one.
TEST(TraceLocations, ValidatorsSharingAnInternerShareTextsButNotNumbers) {
  // Shared by the two sessions below; the validator compiled alone gets an interner of its own.
  auto interner = std::make_shared<LocationInterner>();
  // Two sessions of one interner, as two builders of one load have.
  CompileSession first_session(interner);
  CompileSession second_session(interner);
  const std::string item = R"({"properties": {"a": {"minimum": 1, "type": "integer"}}})";
  // first and alone compile the same schema text, so their location numbering can be compared
  // directly.
  auto first = compile(parse_json(item), options_for(d2020), &first_session);
  auto second = compile(parse_json(R"({"maxProperties": 2, "required": ["a", "b"],
                                      "properties": {"a": {"minimum": 1, "type": "integer"}}})"),
                        options_for(d2020), &second_session);
  auto alone = compile(parse_json(item), options_for(d2020));
  ASSERT_TRUE(first.ok() && second.ok() && alone.ok());
  EXPECT_EQ(first.value().location_interner(), interner);
  EXPECT_NE(alone.value().location_interner(), interner);

  // Each report's handle is the reporting validator's record of that location.
  struct Sink final : TraceSink {
    const LocationPool* pool = nullptr;
    std::map<std::string, std::pair<const std::string_view*, std::uint32_t>> seen;
    void on_keyword(const InstanceLocation&, const SharedLocation& keyword, TraceOutcome) override {
      ASSERT_LT(keyword.number(), pool->size());
      EXPECT_EQ(keyword.record(), &(*pool)[keyword.number()]);
      seen[std::string(*keyword)] = {&keyword.text(), keyword.number()};
    }
  };
  auto trace = [](const Validator& validator) {
    Sink sink;
    sink.pool = validator.report_location_pool();
    // Pool entries carry their own position as their number.
    for (std::uint32_t i = 0; i < sink.pool->size(); ++i) EXPECT_EQ((*sink.pool)[i].number, i);
    validator.trace(parse_json(R"({"a": 0})"), sink);
    return sink.seen;
  };
  auto by_first = trace(first.value());
  auto by_second = trace(second.value());
  auto by_alone = trace(alone.value());
  const std::string location = "/properties/a/minimum";
  ASSERT_TRUE(by_first.count(location) && by_second.count(location) && by_alone.count(location));
  // The same text object is shared through the interner, while second numbers its locations on its
  // own and so differs.
  EXPECT_EQ(by_first[location].first, by_second[location].first);
  EXPECT_NE(by_first[location].second, by_second[location].second);
  // The validator compiled alone holds its own copy of the text, yet numbers the identical schema
  // the same way first does.
  EXPECT_NE(by_first[location].first, by_alone[location].first);
  EXPECT_EQ(by_first[location].second, by_alone[location].second);

  // Held once: the second schema adds only the texts the first one lacks.
  std::set<std::string> distinct;
  // The distinct texts across both pools must be exactly what the interner holds. Because the two
  // schemas share texts, that is fewer than the two pools' sizes added together.
  for (const Validator* v : {&first.value(), &second.value()}) {
    for (const PooledLocation& location : *v->report_location_pool()) distinct.emplace(*location.text);
  }
  EXPECT_EQ(interner->size(), distinct.size());
  EXPECT_LT(interner->size(),
            first.value().report_location_pool()->size() + second.value().report_location_pool()->size());
}

// Both ways into the interner hold one text once, whether it was new or held already, in a copy
// of the interner's own: the caller's buffer may change or go. The held texts and their
// characters stay where they are while later texts (short ones filling the blocks, long ones
// taking blocks of their own) make the tables grow.
TEST(LocationInterner, HoldsEachTextOnceInACopyThatStaysPut) {
  LocationInterner interner;
  // An ordinary pointer, an empty text, a 300-byte text and a 70000-byte one, the last two long
  // enough to need blocks of their own.
  const std::vector<std::string> texts{"/properties/a~1b/type", std::string(), std::string(300, 'x'),
                                       std::string(70000, 'y')};
  std::vector<const std::string_view*> held;
  for (const std::string& text : texts) {
    std::string buffer = text;
    // The returned view must survive the caller's buffer: the buffer is overwritten with '#' right
    // after, and the view must still equal the original text.
    const std::string_view& fresh = interner.intern(buffer);
    buffer.assign(buffer.size(), '#');
    EXPECT_EQ(fresh, text);
    // Interning the text again, either plainly or with a hash precomputed by json::hash_text, must
    // return the same stored view, not a new one.
    EXPECT_EQ(&fresh, &interner.intern(std::string_view(text)));
    EXPECT_EQ(&fresh, &interner.intern_hashed(text, static_cast<std::size_t>(json::hash_text(text))));
    held.push_back(&fresh);
  }
  // Each text is distinct; every seventh one (i = 0, 7, 14 and so on, 715 of the 5000) carries 400
  // extra bytes, so the tables grow with both short and long texts.
  constexpr std::size_t kMore = 5000;
  for (std::size_t i = 0; i < kMore; ++i) {
    const std::string text = "/properties/p" + std::to_string(i) + (i % 7 == 0 ? std::string(400, 'z') : "");
    EXPECT_EQ(interner.intern(text), text);
  }
  // After all that growth, the first four views still hold their texts at the same addresses.
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(*held[i], texts[i]);
    EXPECT_EQ(held[i], &interner.intern(texts[i]));
  }
  // 4 + 5000 = 5004 distinct texts, each held once.
  EXPECT_EQ(interner.size(), texts.size() + kMore);
}

// Threads interning the same texts at once, each in an order of its own and while the tables
// grow, all get one stored text per distinct text, and nothing is held twice.
TEST(LocationInterner, ThreadsAgreeOnEveryText) {
  // With a prime count, each stride 2t+1 (1 to 11) is coprime to it. Each thread's walk, offset by
  // t*977, therefore visits every index exactly once.
  constexpr std::size_t kTexts = 20011;  // a prime: every stride below walks all of them
  constexpr std::size_t kThreads = 6;
  LocationInterner interner;
  // seen[t][i] is the address thread t got back for text i.
  std::vector<std::vector<const std::string_view*>> seen(kThreads,
                                                         std::vector<const std::string_view*>(kTexts));
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([&, t] {
      for (std::size_t step = 0; step < kTexts; ++step) {
        // A different walk through the texts per thread.
        const std::size_t i = (step * (2 * t + 1) + t * 977) % kTexts;
        std::string text = "/components/schemas/S" + std::to_string(i) + "/properties/p";
        // Even threads use the hashed entry point and odd threads the plain one, so both paths
        // race on the same texts.
        seen[t][i] = t % 2 == 0
                         ? &interner.intern_hashed(text, static_cast<std::size_t>(json::hash_text(text)))
                         : &interner.intern(text);
      }
    });
  }
  // Joining before any checks makes every thread's writes to seen visible here.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(interner.size(), kTexts);
  for (std::size_t i = 0; i < kTexts; ++i) {
    ASSERT_NE(seen[0][i], nullptr);
    EXPECT_EQ(*seen[0][i], "/components/schemas/S" + std::to_string(i) + "/properties/p");
    // Every thread must have received the very same stored view for text i, not merely an equal
    // one.
    for (std::size_t t = 1; t < kThreads; ++t) ASSERT_EQ(seen[t][i], seen[0][i]) << i;
  }
}

}  // namespace
}  // namespace vt::jsonschema
