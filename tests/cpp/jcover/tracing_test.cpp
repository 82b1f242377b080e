// Tracing values into keyword maps: counters per reported location, matched alternatives,
// companion crediting, fullness times and the invariant stops.
#include "jcover/tracing.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "jcover/keyword_walk.h"
#include "test_support.h"
#include "util/invariant.h"

namespace vt::jcover {
namespace {

using jsonschema::Draft;

using test_support::parse_json;

// A schema with its keyword map and validator, as a builder would set them up.
struct Traced {
  // The parsed schema that the entries and the layout are built from. It stays alive for as long
  // as the map refers to it.
  json::Value schema;
  KeywordEntries entries;
  KeywordMap map;
  // Empty when compilation failed; tests assert it holds a value before calling trace.
  std::optional<jsonschema::Validator> validator;

  // `locations`: the interner of the load the schema belongs to (none: the validator's own).
  Traced(const std::string& text, Draft draft,
         std::shared_ptr<jsonschema::LocationInterner> locations = nullptr)
      : schema(parse_json(text)) {
    // The walk fills `entries` before compiling, so the map frozen afterwards covers every pointer
    // the walk found.
    EXPECT_FALSE(fill_keyword_map(schema, draft, entries).has_value());
    jsonschema::Options options;
    options.draft = draft;
    // A null interner leaves the session to hold location texts in the validator's own storage.
    jsonschema::CompileSession session(std::move(locations));
    auto built = jsonschema::compile(schema, options, &session);
    EXPECT_TRUE(built.ok()) << (built.ok() ? "" : built.error().message);
    if (built.ok()) validator = std::move(built).value();
    // The map is built only after the validator exists, so the layout can bind report locations to
    // the validator's location numbers.
    freeze();
  }

  // The map of `entries` as they are now, bound to the validator.
  void freeze() {
    // Replaces the whole map: counters and times from earlier traces are dropped. Tests that erase
    // entries call this again so the layout sees the change.
    map = KeywordMap(KeywordLayout::build(entries, schema, validator ? &*validator : nullptr));
  }

  // Dereferences `validator`, so it needs a successful compile.
  void trace(const std::string& instance, double timestamp = 1.0) {
    trace_value(map, parse_json(instance), *validator, timestamp);
  }

  // valid/invalid/not applicable of every entry that was counted, e.g. "/type" -> "1/0/0".
  std::map<std::string, std::string> counted() const {
    std::map<std::string, std::string> out;
    for (const auto& [pointer, e] : map) {
      if (e.valid + e.invalid + e.not_applicable == 0) continue;
      out[std::string(pointer)] =
          std::to_string(e.valid) + "/" + std::to_string(e.invalid) + "/" + std::to_string(e.not_applicable);
    }
    return out;
  }
};

// One schema, the instances traced into it in order, and the counters each touched entry must end
// with.
struct TraceCase {
  std::string name;
  Draft draft;
  std::string schema;
  std::vector<std::string> instances;
  // Each value is valid/invalid/not-applicable. For example, "0/0/1" for "/minimum" on a string
  // means the keyword did not apply.
  std::map<std::string, std::string> counted;  // every entry with a non-zero counter
};

// Prints the case name when a parameterised case fails.
void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }

constexpr Draft d4 = Draft::draft4;
constexpr Draft d2020 = Draft::draft2020_12;

// A member of a type array is counted under the type name the value has: 3 counts both "number"
// and "integer", while 1.5 counts only "number". A value of no listed type counts no member. In
// enum, only the first equal member counts, equality is numeric (1.00 matches 1), and a string "1"
// matches the string member, not the number. A single-member oneOf is counted like anyOf. Its
// "/oneOf/0" node gets no counter of its own, unlike the two-member oneOf.
std::vector<TraceCase> trace_cases() {
  return {
      {"integer with minimum, valid",
       d2020,
       R"({"type": "integer", "minimum": 1})",
       {"5"},
       {{"/type", "1/0/0"}, {"/minimum", "1/0/0"}, {"", "1/0/0"}}},
      {"integer with minimum, string",
       d2020,
       R"({"type": "integer", "minimum": 1})",
       {R"("x")"},
       {{"/type", "0/1/0"}, {"/minimum", "0/0/1"}, {"", "0/1/0"}}},
      {"type array counts the member of each name",
       d4,
       R"({"type": ["integer", "null"]})",
       {"3"},
       {{"/type", "1/0/0"}, {"/type/0", "1/1/0"}, {"", "1/0/0"}}},
      {"type array null",
       d4,
       R"({"type": ["integer", "null"]})",
       {"null"},
       {{"/type", "1/0/0"}, {"/type/1", "1/1/0"}, {"", "1/0/0"}}},
      {"integer counts number and integer",
       d4,
       R"({"type": ["number", "integer"]})",
       {"3"},
       {{"/type", "1/0/0"}, {"/type/0", "1/1/0"}, {"/type/1", "1/1/0"}, {"", "1/0/0"}}},
      {"fraction counts number only",
       d4,
       R"({"type": ["number", "integer"]})",
       {"1.5"},
       {{"/type", "1/0/0"}, {"/type/0", "1/1/0"}, {"", "1/0/0"}}},
      {"invalid type counts no member",
       d4,
       R"({"type": ["number", "integer"]})",
       {R"("s")"},
       {{"/type", "0/1/0"}, {"", "0/1/0"}}},
      {"enum counts the first equal member",
       d2020,
       R"({"enum": ["a", "b", "a"]})",
       {R"("a")"},
       {{"/enum", "1/0/0"}, {"/enum/0", "1/0/0"}, {"", "1/0/0"}}},
      {"enum equality is numeric",
       d2020,
       R"({"enum": [1, 1.0]})",
       {"1.00"},
       {{"/enum", "1/0/0"}, {"/enum/0", "1/0/0"}, {"", "1/0/0"}}},
      {"enum string matches the member of its text, not a number of it",
       d2020,
       R"({"enum": [1, null, "1", "b"]})",
       {R"("1")", R"("b")", "1"},
       {{"/enum", "3/0/0"}, {"/enum/0", "1/0/0"}, {"/enum/2", "1/0/0"}, {"/enum/3", "1/0/0"}, {"", "3/0/0"}}},
      {"enum of nested values",
       d2020,
       R"({"properties": {"a": {"enum": [{"x": [1]}, "z"]}}})",
       {R"({"a": {"x": [1]}})"},
       {{"/properties/a/enum", "1/0/0"},
        {"/properties/a/enum/0", "1/0/0"},
        {"/properties/a", "1/0/0"},
        {"/properties", "1/0/0"},
        {"", "1/0/0"}}},
      {"required members",
       d4,
       R"({"required": ["a", "b"]})",
       {R"({"a": 1})"},
       {{"/required/0", "1/0/0"}, {"/required/1", "0/1/0"}, {"/required", "0/1/0"}, {"", "0/1/0"}}},
      {"additionalProperties true credited by its node",
       d4,
       R"({"properties": {"a": {"type": "integer"}}, "additionalProperties": true})",
       {R"({"a": 1})"},
       {{"/properties/a/type", "1/0/0"},
        {"/properties/a", "1/0/0"},
        {"/properties", "1/0/0"},
        {"/additionalProperties", "1/0/1"},
        {"", "1/0/0"}}},
      {"invalid node credits nothing",
       d4,
       R"({"properties": {"a": {"type": "integer"}}, "additionalProperties": true})",
       {R"({"a": "x"})"},
       {{"/properties/a/type", "0/1/0"},
        {"/properties/a", "0/1/0"},
        {"/properties", "0/1/0"},
        {"/additionalProperties", "0/0/1"},
        {"", "0/1/0"}}},
      {"oneOf with one member, traced like anyOf",
       d2020,
       R"({"oneOf": [{"type": "integer", "minimum": 1}]})",
       {"5", "0", R"("x")"},
       {{"/oneOf/0/type", "2/1/0"}, {"/oneOf/0/minimum", "1/1/1"}, {"/oneOf", "1/2/0"}, {"", "1/2/0"}}},
      {"oneOf with two members",
       d2020,
       R"({"oneOf": [{"type": "integer"}, {"type": "string"}]})",
       {"5"},
       {{"/oneOf/0/type", "1/0/0"},
        {"/oneOf/0", "1/0/0"},
        {"/oneOf/1/type", "0/1/0"},
        {"/oneOf/1", "0/1/0"},
        {"/oneOf", "1/0/0"},
        {"", "1/0/0"}}},
      {"allOf with one member credited through its node",
       d2020,
       R"({"allOf": [{"type": "integer"}]})",
       {"5"},
       {{"/allOf/0/type", "1/0/0"}, {"/allOf/0", "1/0/0"}, {"/allOf", "1/0/0"}, {"", "1/0/0"}}},
      {"anyOf with one member",
       d2020,
       R"({"anyOf": [{"type": "integer"}]})",
       {R"("x")"},
       {{"/anyOf/0/type", "0/1/0"}, {"/anyOf", "0/1/0"}, {"", "0/1/0"}}},
      {"not reports both outcomes",
       d2020,
       R"({"not": {"type": "string"}})",
       {"5"},
       {{"/not/type", "0/1/0"}, {"/not", "1/1/0"}, {"", "1/0/0"}}},
      {"if then taken",
       d2020,
       R"({"if": {"type": "integer"}, "then": {"minimum": 0}})",
       {"-1"},
       {{"/if/type", "1/0/0"},
        {"/if", "1/0/0"},
        {"/then/minimum", "0/1/0"},
        {"/then", "0/1/0"},
        {"", "0/1/0"}}},
      {"if not taken",
       d2020,
       R"({"if": {"type": "integer"}, "then": {"minimum": 0}})",
       {R"("x")"},
       {{"/if/type", "0/1/0"}, {"/if", "0/1/0"}, {"", "1/0/0"}}},
      {"reference reports itself and its target node",
       d4,
       R"({"$ref": "#/components/schemas/Pet",
           "components": {"schemas": {"Pet": {"type": "object", "required": ["name"]}}}})",
       {R"({"name": "x"})"},
       {{"/$ref", "1/0/0"},
        {"/components/schemas/Pet", "1/0/0"},
        {"/components/schemas/Pet/type", "1/0/0"},
        {"/components/schemas/Pet/required", "1/0/0"},
        {"/components/schemas/Pet/required/0", "1/0/0"},
        {"", "1/0/0"}}},
      {"property names with enum and type arrays",
       d2020,
       R"({"propertyNames": {"enum": ["a", "b"], "type": ["string", "null"]}})",
       {R"({"a": 1, "b": 2})", "{}", "5"},
       {{"/propertyNames/enum", "2/0/0"},
        {"/propertyNames/type", "2/0/0"},
        {"/propertyNames", "1/0/2"},
        {"", "3/0/0"}}},
      {"property names through a reference",
       d2020,
       R"({"propertyNames": {"$ref": "#/definitions/N"}, "definitions": {"N": {"enum": ["a"]}}})",
       {R"({"a": 1})"},
       {{"/definitions/N/enum", "1/0/0"},
        {"/definitions/N", "1/0/0"},
        {"/propertyNames/$ref", "1/0/0"},
        {"/propertyNames", "1/0/0"},
        {"", "1/0/0"}}},
      {"trivially true root", d4, "{}", {"1", R"("x")"}, {{"", "2/0/0"}}},
  };
}

class Tracing : public testing::TestWithParam<TraceCase> {};

TEST_P(Tracing, Counters) {
  const TraceCase& c = GetParam();
  // Walks and compiles the schema, then freezes a map bound to the compiled validator.
  Traced t(c.schema, c.draft);
  ASSERT_TRUE(t.validator.has_value());
  // All instances are traced into the same map at timestamp 1.0, so the counters add up across
  // them.
  for (const std::string& instance : c.instances) t.trace(instance);
  EXPECT_EQ(t.counted(), c.counted);
}

// Case names become gtest names the same way as in the walk tests: every character that is not a
// letter or digit becomes "_".
INSTANTIATE_TEST_SUITE_P(Schemas, Tracing, testing::ValuesIn(trace_cases()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// Each trace carries its own timestamp, and an entry's covered_at takes the timestamp of the trace
// that first filled it.
TEST(TracingTimes, CoveredAtIsTheTimeAnEntryFirstBecameFull) {
  Traced t(R"({"type": "integer", "minimum": 1, "uniqueItems": false})", d4);
  // At 10.0, 5 passes "type" and "minimum". Only the valid-only "uniqueItems" becomes full here.
  t.trace("5", 10.0);
  const KeywordMap& entries = t.map;
  EXPECT_EQ(entries.at("/uniqueItems").covered_at, 10.0);  // valid only: the companion credit fills it
  EXPECT_EQ(entries.at("/minimum").covered_at, 0.0);       // both outcomes needed
  EXPECT_FALSE(t.map.all_covered);
  // 0 fails "minimum", which had only a valid count so far, so it becomes full at 20.0.
  t.trace("0", 20.0);
  EXPECT_EQ(entries.at("/minimum").covered_at, 20.0);
  EXPECT_FALSE(t.map.all_covered);  // "/type" has seen no invalid value yet
  // A string fails "type", which is the last entry needing an invalid outcome, so all_covered
  // turns on.
  t.trace(R"("x")", 30.0);
  EXPECT_EQ(entries.at("/type").covered_at, 30.0);
  EXPECT_TRUE(t.map.all_covered);  // the root node (kind schema node) does not hold it back
  t.trace("7", 40.0);
  // A full entry keeps its first time; the trace at 40.0 does not move it.
  EXPECT_EQ(entries.at("/minimum").covered_at, 20.0);
  EXPECT_EQ(entries.at("/uniqueItems").valid, 1u);  // credited once, while still at zero
}

// A layout finds the entry of a report by the location's number in the validator it was bound
// to, and by the location's text otherwise (unbound, or traced with another validator, whether
// that one holds its texts elsewhere or in the same interner, as another builder of the same load
// does): the counts are the same either way.
TEST(TracingBinding, EveryWayToAnEntryCountsTheSame) {
  // The schema mixes type and enum arrays, a bound, a valid-only flag, a nested enum and a closed
  // object. Every kind of report the layouts find entries for takes part.
  const std::string schema = R"({"type": ["integer", "string"], "enum": [1, "a", 3], "minimum": 2,
      "uniqueItems": true, "properties": {"p": {"enum": ["x"]}}, "additionalProperties": false})";
  const std::vector<std::string> instances = {"1", "3", R"("a")", R"("b")", "2.5", "null", R"({"p": "x"})"};
  auto load = std::make_shared<jsonschema::LocationInterner>();
  // `bound` compiles into the shared `load` interner, and its map is bound to that compiled
  // validator.
  Traced bound(schema, d4, load);
  Traced unbound(schema, d4);
  // Rebuilt with no validator, so this layout can find entries only by location text.
  unbound.map = KeywordMap(KeywordLayout::build(unbound.entries, unbound.schema, nullptr));
  Traced other(schema, d4);
  // `sibling` compiles separately into the same interner, as a second builder of the same load
  // would. It is traced below with `bound`'s validator, not its own.
  Traced sibling(schema, d4, load);
  jsonschema::Options options;
  options.draft = d4;
  // A second compile with no session: its location numbers belong to neither `other.map` nor
  // `load`.
  auto another = jsonschema::compile(other.schema, options);
  ASSERT_TRUE(another.ok());
  for (const std::string& instance : instances) {
    bound.trace(instance);
    unbound.trace(instance);
    // `other.map` is bound to `other.validator` but traced with `another`. The reported numbers
    // are therefore foreign to it, and only the texts can match.
    trace_value(other.map, parse_json(instance), another.value(), 1.0);
    trace_value(sibling.map, parse_json(instance), *bound.validator, 1.0);
  }
  EXPECT_FALSE(bound.counted().empty());
  EXPECT_EQ(unbound.counted(), bound.counted());
  EXPECT_EQ(other.counted(), bound.counted());
  EXPECT_EQ(sibling.counted(), bound.counted());
  // Of the instances, 1 and 3 are integers; 2.5 is a number but not an integer, so "/type/0"
  // counts 2.
  EXPECT_EQ(bound.map.at("/type/0").valid, 2u);
  // Only "a" equals the second member; "b" matches no member, and 1 and 3 match the first and
  // third members.
  EXPECT_EQ(bound.map.at("/enum/1").valid, 1u);

  // The layouts of one load hold every text in its interner, reported ("/minimum") or not
  // ("/enum/1"), so equal entries of two layouts read the same text.
  for (const char* pointer : {"/minimum", "/enum/1", "/properties/p/enum/0"}) {
    SCOPED_TRACE(pointer);
    // intern hands back a reference to the interner's stored view. Comparing addresses shows that
    // the layouts read the one stored text rather than copies.
    const std::string_view& held = load->intern(std::string_view(pointer));
    EXPECT_EQ(&bound.map.pointer(bound.map.find(pointer)), &held);
    EXPECT_EQ(&sibling.map.pointer(sibling.map.find(pointer)), &held);
    // `other` compiled without `load`, so its texts are stored elsewhere even though they are
    // equal.
    EXPECT_NE(&other.map.pointer(other.map.find(pointer)), &held);
  }
}

// Parts that schemas hold shared and compile once in a session report locations the layouts
// bind apart from the schema's own; the counts are those of the locations' texts.
TEST(TracingBinding, PartsSharedInACompileSessionCountTheSame) {
  // Value::shared marks the definitions as parts that schemas hold in common, which one session
  // compiles once.
  const json::Value definitions = json::Value::shared(parse_json(R"({
      "Pet": {"type": "object", "required": ["name"], "properties": {
        "name": {"type": "string", "enum": ["Rex", "Tom"]}, "tags": {"type": "array", "uniqueItems": true}}}})"));
  // Builds a schema from its own text plus a "components/schemas" holding shared copies of every
  // definition. Both schemas below carry the same parts.
  auto schema_with = [&](const std::string& own) {
    json::Value schema = parse_json(own);
    json::Object schemas;
    for (const auto& [name, definition] : definitions.as_object())
      schemas.emplace_back(name, json::Value::shared(definition));
    schema.insert("components", json::Value::object({{"schemas", json::Value::object(std::move(schemas))}}));
    return schema;
  };
  // One schema refers to Pet directly, the other through array items, so the shared part is
  // reached by a different path in each.
  const std::vector<std::string> own = {
      R"({"$ref": "#/components/schemas/Pet"})",
      R"({"type": "array", "items": {"$ref": "#/components/schemas/Pet"}})"};
  const std::vector<std::string> instances = {R"({"name": "Rex", "tags": [1]})",
                                              R"({"name": "Bo", "tags": [1, 1]})", R"([{"name": "Tom"}, {}])",
                                              "3"};
  jsonschema::Options options;
  options.draft = d2020;
  // A single session spans both compiles, so the second schema reuses the Pet parts compiled for
  // the first.
  jsonschema::CompileSession session;
  for (const std::string& text : own) {
    SCOPED_TRACE(text);
    json::Value schema = schema_with(text);
    KeywordEntries entries;
    ASSERT_FALSE(fill_keyword_map(schema, d2020, entries).has_value());
    auto built = jsonschema::compile(schema, options, &session);
    ASSERT_TRUE(built.ok());
    // A non-null session_locations shows the session's locations are in use, the case this test is
    // about.
    ASSERT_NE(built.value().session_locations(), nullptr);
    // Both maps use the same entries and validator and differ only in binding, so any difference
    // comes from how a report finds its entry.
    KeywordMap bound(KeywordLayout::build(entries, schema, &built.value()));
    KeywordMap unbound(KeywordLayout::build(entries, schema, nullptr));
    for (const std::string& instance : instances) {
      trace_value(bound, parse_json(instance), built.value(), 1.0);
      trace_value(unbound, parse_json(instance), built.value(), 1.0);
    }
    // Every entry is compared here, zeros included, unlike Traced::counted.
    std::map<std::string, std::string> bound_counts, unbound_counts;
    for (const auto& [pointer, e] : bound) {
      bound_counts[std::string(pointer)] =
          std::to_string(e.valid) + "/" + std::to_string(e.invalid) + "/" + std::to_string(e.not_applicable);
    }
    for (const auto& [pointer, e] : unbound) {
      unbound_counts[std::string(pointer)] =
          std::to_string(e.valid) + "/" + std::to_string(e.invalid) + "/" + std::to_string(e.not_applicable);
    }
    EXPECT_EQ(bound_counts, unbound_counts);
    // Names "Rex" and "Tom" are credited to the shared enum members through either schema's path,
    // so their sum must be positive.
    std::uint64_t shared_valid = 0;
    for (const auto& [pointer, e] : bound) {
      if (pointer.starts_with("/components/schemas/Pet/properties/name/enum/")) shared_valid += e.valid;
    }
    EXPECT_GT(shared_valid, 0u);
    EXPECT_EQ(bound.all_covered, unbound.all_covered);
  }
}

// trace_value holds counts back while a trace runs; the map must end exactly as when every report
// is counted as it comes (on_keyword_traced), over several traces at several times: counters,
// fullness times, all-covered. The large cases meet more entries in one trace than the held
// counts start with room for, and more than they ever hold at once.
struct HeldCase {
  // One schema and the instances traced into it in order, each at a later timestamp.
  std::string name;
  Draft draft;
  std::string schema;
  std::vector<std::string> instances;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.name; }

// Builds a closed object schema with `count` properties p0, p1, …, each with the same subschema
// `each`. With count 2 and `each` "{}", it gives `{"type": "object", "additionalProperties":
// false, "properties": {"p0": {}, "p1": {}}}`.
std::string many_properties(std::size_t count, const char* each) {
  std::string out = R"({"type": "object", "additionalProperties": false, "properties": {)";
  for (std::size_t i = 0; i < count; ++i)
    out += (i ? ", " : "") + ("\"p" + std::to_string(i) + "\": " + each);
  return out + "}}";
}

// An instance with properties p0 to p(count-1), all set to `value`, matching the names
// many_properties declares.
std::string object_of(std::size_t count, const std::string& value) {
  std::string out = "{";
  for (std::size_t i = 0; i < count; ++i)
    out += (i ? ", " : "") + ("\"p" + std::to_string(i) + "\": " + value);
  return out + "}";
}

// The cases mix enum and type-array members, companions credited by their node, and sizes of 300,
// 3000 and 40000 properties. Both the held path and the direct path meet the same reports in the
// same order.
std::vector<HeldCase> held_cases() {
  const std::string items = R"({"type": "array", "items": {"type": "object", "required": ["id"],
      "additionalProperties": false, "uniqueItems": false, "properties": {
        "id": {"type": "string", "maxLength": 3}, "kind": {"enum": ["a", "b", null]},
        "n": {"type": ["integer", "null"], "minimum": 0}, "tags": {"type": "array", "items": {"type": "string"}}}}})";
  return {
      {"array items with enum, type members and companions",
       d4,
       items,
       {R"([{"id": "x", "kind": "a", "n": 1, "tags": ["t"]}, {"id": "long", "kind": "c", "n": -1},
           {"kind": null, "n": null, "extra": 1}, 5, {"id": "y", "tags": [1, "u"]}])",
        "[]", R"([{"id": "z", "kind": "b"}])"}},
      {"a companion traced directly before and after its credit",
       d2020,
       R"({"type": "object", "properties": {"a": {"type": "object", "properties": {"b": {"type": "integer"}},
           "additionalProperties": true, "uniqueItems": true}}, "anyOf": [{"properties": {"a": {"type": "object"}}}, true]})",
       {R"({"a": {"b": 1, "c": 2}})", R"({"a": {"b": "x"}})", R"({"a": {"b": 1}})", R"({"a": {"c": 1}})",
        R"({"a": {}})"}},
      // Once a map's traces met that many locations, a small value is held from its first report.
      {"small values after a large one, with enum members and companions",
       d2020,
       many_properties(300, R"({"enum": ["a", 1], "type": ["string", "integer"], "uniqueItems": true})"),
       {object_of(300, "\"a\""), R"({"p1": 1})", R"({"p2": "b", "p3": "a"})", "{}", "7",
        object_of(300, "1")}},
      {"more entries than the held counts start with",
       d2020,
       many_properties(3000, R"({"type": "integer"})"),
       {object_of(3000, "1"), object_of(3000, "\"x\""), object_of(10, "null")}},
      {"more entries than the held counts ever hold",
       d2020,
       many_properties(40000, R"({"type": "integer", "minimum": 0})"),
       {object_of(40000, "1"), object_of(40000, "-1")}},
  };
}

class HeldCounts : public testing::TestWithParam<HeldCase> {};

// `t.map` is filled by trace_value, `each` by calling on_keyword_traced for every report. After
// every instance, all_covered must agree, and at the end every counter and time must agree.
TEST_P(HeldCounts, EndAsCountingEachReport) {
  const HeldCase& c = GetParam();
  Traced t(c.schema, c.draft);
  ASSERT_TRUE(t.validator.has_value());
  // A second map over the same entries and validator. Its entries share indexes with `t.map`,
  // which the comparison loop relies on.
  KeywordMap each(KeywordLayout::build(t.entries, t.schema, &*t.validator));
  double timestamp = 1.0;
  for (const std::string& text : c.instances) {
    const json::Value instance = parse_json(text);
    trace_value(t.map, instance, *t.validator, timestamp);
    // State for the direct path: the target map, the value being traced, and this trace's
    // timestamp.
    TraceState state{each, instance, timestamp};
    // Every report from the validator is counted the moment it arrives.
    jsonschema::FunctionTraceSink sink([&](const jsonschema::InstanceLocation& at,
                                           const jsonschema::SharedLocation& location,
                                           jsonschema::TraceOutcome outcome) {
      on_keyword_traced(state, TraceContext{at, *location, outcome});
    });
    // trace returns the value's overall validity, which the root report below needs.
    const bool valid = t.validator->trace(instance, sink);
    // The root entry "" is counted by one more report at the empty location, carrying the whole
    // value's outcome, so that `each` matches what trace_value counts for the root.
    const std::string root_location;
    jsonschema::InstanceLocation root;
    on_keyword_traced(
        state, TraceContext{root, root_location,
                            valid ? jsonschema::TraceOutcome::valid : jsonschema::TraceOutcome::invalid});
    // Compared after every instance, not just at the end, so the timestamp at which coverage
    // completes also has to match.
    EXPECT_EQ(t.map.all_covered, each.all_covered) << text;
    timestamp += 1.0;
  }
  // Both maps come from the same entries, so their sizes and index orders match and entry(i) pairs
  // up.
  ASSERT_EQ(t.map.size(), each.size());
  std::size_t differing = 0, counted = 0;
  for (std::size_t i = 0; i < t.map.size(); ++i) {
    const KeywordEntry held = t.map.entry(i), direct = each.entry(i);
    // The bool converts to 0 or 1, so `counted` is the number of entries that saw any report.
    counted += direct.valid + direct.invalid + direct.not_applicable != 0;
    if (held.valid != direct.valid || held.invalid != direct.invalid ||
        held.not_applicable != direct.not_applicable || held.covered_at != direct.covered_at) {
      // Only the first five differing pointers are named, keeping the output short when many
      // differ.
      if (++differing <= 5) ADD_FAILURE() << "differs at " << t.map.pointer(i);
    }
  }
  EXPECT_EQ(differing, 0u);
  EXPECT_GT(counted, 0u);
}

INSTANTIATE_TEST_SUITE_P(Schemas, HeldCounts, testing::ValuesIn(held_cases()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
});

// Node refers to itself through "properties/next" and through "allOf". Tracing must end at the
// instance's depth.
TEST(TracingTimes, RecursiveReferenceTerminates) {
  Traced t(R"({"$ref": "#/components/schemas/Node",
               "components": {"schemas": {"Node": {"type": "object",
                 "properties": {"next": {"$ref": "#/components/schemas/Node"}},
                 "allOf": [{"$ref": "#/components/schemas/Node"}]}}}})",
           d2020);
  // The instance nests three objects deep. Node is applied at each level, so the allOf reference
  // is credited at least once, while the root entry is credited exactly once.
  t.trace(R"({"next": {"next": {}}})");
  EXPECT_GT(t.map.at("/components/schemas/Node/allOf/0/$ref").valid, 0u);
  EXPECT_EQ(t.map.at("").valid, 1u);
}

// Erasing "/minimum" and refreezing leaves a layout without an entry for a location the validator
// still reports. The trace must stop with InvariantError naming that location.
TEST(TracingStops, MissingEntryNamesTheLocation) {
  Traced t(R"({"minimum": 1})", d4);
  t.entries.erase("/minimum");
  t.freeze();
  try {
    t.trace("5");
    FAIL() << "no stop";
  } catch (const InvariantError& e) {
    EXPECT_STREQ(e.what(), "Coverage entry missing for: /minimum");
  }
  // Updates made before the stop stay; the root was not reached.
  EXPECT_EQ(t.map.at("").valid, 0u);

  // Reports counted before the stop stay too, however many came first: as many as when each
  // report is counted as it comes (a stop at the second report, and one after some hundred).
  std::string many = "[";
  // Builds "[1, 2, …, 150]": 150 integers, every one of them passing the items subschema.
  for (int i = 0; i < 150; ++i) many += (i ? ", " : "") + std::to_string(i + 1);
  many += "]";
  // Each tuple holds a schema, the pointer erased from its entries, and the instance. The stop
  // comes at an early report for the first tuple and after the 150 items for the second.
  const std::vector<std::tuple<std::string, const char*, std::string>> stops = {
      {R"({"type": "array", "items": {"type": "integer", "minimum": 1}})", "/items/type", "[5, 6]"},
      {R"({"type": "array", "maxItems": 500, "items": {"type": "integer", "minimum": 1}})", "/maxItems",
       many},
  };
  for (const auto& [schema, missing, text] : stops) {
    SCOPED_TRACE(missing);
    Traced items(schema, d4);
    items.entries.erase(missing);
    items.freeze();
    // Built from the entries after the erase, so `each` lacks the same entry as `items.map`.
    KeywordMap each(KeywordLayout::build(items.entries, items.schema, &*items.validator));
    const json::Value instance = parse_json(text);
    TraceState state{each, instance, 1.0};
    jsonschema::FunctionTraceSink sink([&](const jsonschema::InstanceLocation& at,
                                           const jsonschema::SharedLocation& location,
                                           jsonschema::TraceOutcome outcome) {
      on_keyword_traced(state, TraceContext{at, *location, outcome});
    });
    // The direct path has to stop too; counts made before its stop are the reference for the held
    // path.
    EXPECT_THROW(items.validator->trace(instance, sink), InvariantError);
    // The held path stops on the same missing entry, and whatever it counted before the stop must
    // remain in `items.map`.
    EXPECT_THROW(trace_value(items.map, instance, *items.validator, 1.0), InvariantError);
    std::size_t counted = 0;
    // Entries that survived the erase: the valid count and covered_at of each must agree between
    // the two paths.
    for (const char* pointer : {"/type", "/items", "/items/minimum"}) {
      EXPECT_EQ(items.map.at(pointer).valid, each.at(pointer).valid) << pointer;
      EXPECT_EQ(items.map.at(pointer).covered_at, each.at(pointer).covered_at) << pointer;
      counted += each.at(pointer).valid;
    }
    // Something was counted before the stop, so the equality above is not trivially zero against
    // zero.
    EXPECT_GT(counted, 0u);
  }
}

// record_enum_match and record_type_match, called directly: when each one stops, the message it
// gives, and when it quietly does nothing.
TEST(TracingStops, MatchedAlternativesThatCannotBeFound) {
  // Walks the schema under draft 4, drops the `missing` pointers, and builds an unbound layout.
  auto map_of = [](const json::Value& schema, std::initializer_list<const char*> missing = {}) {
    KeywordEntries entries;
    EXPECT_FALSE(fill_keyword_map(schema, d4, entries).has_value());
    for (const char* pointer : missing) entries.erase(pointer);
    return KeywordMap(KeywordLayout::build(entries, schema, nullptr));
  };
  json::Value schema = parse_json(R"({"enum": ["a"]})");
  KeywordMap map = map_of(schema);
  const std::size_t enum_entry = map.find("/enum");
  jsonschema::InstanceLocation root;
  // A location naming a member the instance does not have.
  jsonschema::InstanceLocation child(root, "missing");
  json::Value instance = parse_json(R"({"present": "b"})");

  // Returns the InvariantError message, or "" when the call finishes without one.
  auto message = [&](auto&& call) -> std::string {
    try {
      call();
    } catch (const InvariantError& e) {
      return e.what();
    }
    return "";
  };
  // The matched location does not exist in the instance.
  EXPECT_EQ(message([&] { record_enum_match(child, map, enum_entry, instance); }), "Matched value not found");
  jsonschema::InstanceLocation present(root, "present");
  // "b" exists in the instance but equals no member of ["a"].
  EXPECT_EQ(message([&] { record_enum_match(present, map, enum_entry, instance); }),
            "Matched value does not exist in `enum`");
  // An empty enum fails the same way: no member can hold the value.
  KeywordMap empty_enum = map_of(parse_json(R"({"enum": []})"));
  json::Value string_b = parse_json(R"("b")");
  EXPECT_EQ(message([&] { record_enum_match(root, empty_enum, empty_enum.find("/enum"), string_b); }),
            "Matched value does not exist in `enum`");
  // An object where a name was judged: nothing counted, no stop.
  EXPECT_EQ(message([&] { record_enum_match(root, map, enum_entry, instance); }), "");
  // Entries that hold no array do nothing.
  EXPECT_EQ(message([&] { record_enum_match(child, map, map.find(""), instance); }), "");
  KeywordMap types = map_of(parse_json(R"({"type": ["string"]})"), {"/type/0"});
  // At a location the instance lacks, record_type_match returns without a stop, unlike
  // record_enum_match above.
  EXPECT_EQ(message([&] { record_type_match(child, types, types.find("/type"), instance); }), "");
  // A member without its entry.
  EXPECT_EQ(message([&] { record_type_match(present, types, types.find("/type"), instance); }),
            "Coverage entry missing for: /type/0");
  // None of the calls above counted toward the only enum member.
  EXPECT_EQ(map.at("/enum/0").valid, 0u);
}

// Reports below a "$dynamicRef" or "$recursiveRef" segment are skipped without touching the map. A
// report at the reference itself is not skipped.
TEST(TracingStops, DynamicReferenceLocationsAreIgnored) {
  // A default-constructed map has no entries. Any report that is not skipped therefore has no
  // entry and stops.
  KeywordMap map;
  json::Value instance = parse_json("{}");
  TraceState state{map, instance, 1.0};
  jsonschema::InstanceLocation root;
  const std::string dynamic = "/$dynamicRef/type";
  const std::string recursive = "/items/$recursiveRef/minimum";
  EXPECT_NO_THROW(on_keyword_traced(state, TraceContext{root, dynamic, jsonschema::TraceOutcome::valid}));
  EXPECT_NO_THROW(on_keyword_traced(state, TraceContext{root, recursive, jsonschema::TraceOutcome::invalid}));
  // The skipped reports left no entries behind.
  EXPECT_TRUE(map.empty());
  // The reference's own location has nothing below it, so it is looked up as usual; with no entry
  // there, the trace stops.
  const std::string own = "/$dynamicRef";
  EXPECT_THROW(on_keyword_traced(state, TraceContext{root, own, jsonschema::TraceOutcome::valid}),
               InvariantError);
}

// Which report locations pass through a dynamic reference: a segment "$dynamicRef" or
// "$recursiveRef" with more below it, wherever it stands.
struct DynamicCase {
  // A report location, and whether the layout must skip it.
  const char* location;
  bool ignored;
};

class DynamicReferenceLocations : public ::testing::TestWithParam<DynamicCase> {};

TEST_P(DynamicReferenceLocations, AreIgnoredOnlyBelowTheReference) {
  // Even a default-constructed map has a layout, and entry_of_report on an empty layout tells
  // kIgnored apart from kNone.
  const KeywordMap map;
  EXPECT_EQ(map.layout().entry_of_report(GetParam().location),
            GetParam().ignored ? KeywordLayout::kIgnored : KeywordLayout::kNone)
      << GetParam().location;
}

// The segment must be exactly "$dynamicRef" or "$recursiveRef", bounded by slashes and entered by
// a leading "/". Something must follow it, and even an empty segment after it ("/$recursiveRef/")
// counts. Near names ("a$dynamicRef", "$dynamicRefs") and a reference with nothing below it are
// not skipped.
INSTANTIATE_TEST_SUITE_P(
    Cases, DynamicReferenceLocations,
    ::testing::Values(DynamicCase{"/$dynamicRef/type", true},
                      DynamicCase{"/items/$recursiveRef/minimum", true}, DynamicCase{"/$recursiveRef/", true},
                      DynamicCase{"/$ref/$defs/$dynamicRef/$ref", true}, DynamicCase{"/$dynamicRef", false},
                      DynamicCase{"", false}, DynamicCase{"$dynamicRef/type", false},
                      DynamicCase{"/a$dynamicRef/type", false}, DynamicCase{"/$$dynamicRef/type", false},
                      DynamicCase{"/$dynamicRefs/type", false},
                      DynamicCase{"/properties/$recursive/Ref/x", false}));

}  // namespace
}  // namespace vt::jcover
