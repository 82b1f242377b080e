// The decoders that turn raw parameter texts and form fields into JSON values, checked on the
// values they produce.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/trace/decoding_walk.h"
#include "core/trace/swagger_parameter_tracing.h"
#include "core/trace/typed_values.h"
#include "json/writer.h"
#include "test_support.h"

using namespace vt;
using namespace vt::core;

namespace {

// Short names for the jcover type bits. Cases join them with | into one TypeSet, so kBool | kInt
// admits both kinds and both may produce candidates.
constexpr jcover::TypeSet kNull = jcover::kTypeNull, kBool = jcover::kTypeBoolean,
                          kInt = jcover::kTypeInteger, kNum = jcover::kTypeNumber, kStr = jcover::kTypeString,
                          kArr = jcover::kTypeArray, kObj = jcover::kTypeObject;

// Builds the AllowedTypes most cases use: form style, explode on, the given type set, numeric off
// unless asked. Cases that need another style or explode copy the result and change those fields
// afterwards.
AllowedTypes kinds(jcover::TypeSet types, bool numeric = false) {
  return {.numeric = numeric, .explode = true, .style = ParameterStyle::form, .types = types};
}

// Runs decode_candidates into a fresh TypedCandidates, copies the candidates into a JSON array and
// writes it compactly. A case can then compare the whole candidate list, order and count included,
// as one string such as "[false,0]".
std::string candidates_text(std::string_view text, AllowedTypes types, const DecodeRules& rules,
                            const json::Value& schema) {
  TypedCandidates candidates;
  decode_candidates(text, types, rules, schema, candidates);
  json::Array list;
  // The copy runs by index, so the decoder's order is kept. The expectations rely on it:
  // "[5,5.0,...]" puts the integer before the number.
  for (std::size_t i = 0; i < candidates.size(); ++i) list.push_back(candidates[i]);
  return json::write_compact(json::Value::array(std::move(list)));
}

// Rules shared by every ScalarDecodingTest case: form style with true as the second field, the
// same pair the "query exploded" split case uses.
constexpr DecodeRules kQuery = OpenApiForm{ParameterStyle::form, true};

}  // namespace

// One text under one decoding: the candidates, in order, as compact JSON.
struct ScalarCase {
  std::string text;
  // Only the types and numeric fields differ between cases. Style and explode always come from
  // kinds().
  AllowedTypes decoding;
  // Compact JSON of the full candidate list, so a missing or extra candidate fails the comparison.
  std::string expected;
};

class ScalarDecodingTest : public ::testing::TestWithParam<ScalarCase> {};

// The schema passed is empty_schema(), so only the AllowedTypes and kQuery steer the result. The
// text is streamed on failure so the failing case can be found.
TEST_P(ScalarDecodingTest, YieldsTheCandidatesOfTheAdmittedKinds) {
  const ScalarCase& c = GetParam();
  EXPECT_EQ(candidates_text(c.text, c.decoding, kQuery, empty_schema()), c.expected) << c.text;
}

// With only kInt admitted, each case expects exactly one candidate. When the text does not read as
// an integer, the candidate is the text itself. "07" reads as 7, but "00" and "007" stay text,
// while signed forms like "+007" read as 7. The edges are exact: 18446744073709551615 and
// -9223372036854775808 read as integers, and one past either stays text. Empty text, a lone sign,
// a leading space and "+-5" also stay text.
INSTANTIATE_TEST_SUITE_P(
    Integers, ScalarDecodingTest,
    ::testing::Values(ScalarCase{"0", kinds(kInt), "[0]"}, ScalarCase{"07", kinds(kInt), "[7]"},
                      ScalarCase{"+5", kinds(kInt), "[5]"}, ScalarCase{"-0", kinds(kInt), "[0]"},
                      ScalarCase{"+007", kinds(kInt), "[7]"}, ScalarCase{"-007", kinds(kInt), "[-7]"},
                      ScalarCase{"00", kinds(kInt), R"(["00"])"},
                      ScalarCase{"007", kinds(kInt), R"(["007"])"}, ScalarCase{"+", kinds(kInt), R"(["+"])"},
                      ScalarCase{"-", kinds(kInt), R"(["-"])"}, ScalarCase{"", kinds(kInt), R"([""])"},
                      ScalarCase{" 5", kinds(kInt), R"([" 5"])"},
                      ScalarCase{"18446744073709551615", kinds(kInt), "[18446744073709551615]"},
                      ScalarCase{"18446744073709551616", kinds(kInt), R"(["18446744073709551616"])"},
                      ScalarCase{"-9223372036854775808", kinds(kInt), "[-9223372036854775808]"},
                      ScalarCase{"-9223372036854775809", kinds(kInt), R"(["-9223372036854775809"])"},
                      ScalarCase{"+-5", kinds(kInt), R"(["+-5"])"}));

// Numbers print with a fraction part ("5" gives 5.0) and lose trailing zeros ("1.50" gives 1.5).
// Infinities, NaN and exponents too large to fit give null. An underflowing negative keeps its
// sign as -0.0. Forms like "1e", "1_0", ".", "0x10", "nan(1)" and "00.5" fall back to the text.
INSTANTIATE_TEST_SUITE_P(
    Numbers, ScalarDecodingTest,
    ::testing::Values(
        ScalarCase{"1.5", kinds(kNum), "[1.5]"}, ScalarCase{".5", kinds(kNum), "[0.5]"},
        ScalarCase{"5.", kinds(kNum), "[5.0]"}, ScalarCase{"5", kinds(kNum), "[5.0]"},
        ScalarCase{"1.50", kinds(kNum), "[1.5]"}, ScalarCase{"1e3", kinds(kNum), "[1000.0]"},
        ScalarCase{"+2E-1", kinds(kNum), "[0.2]"}, ScalarCase{"-INF", kinds(kNum), "[null]"},
        ScalarCase{"Infinity", kinds(kNum), "[null]"}, ScalarCase{"nan", kinds(kNum), "[null]"},
        ScalarCase{"1e999", kinds(kNum), "[null]"}, ScalarCase{"-1e-999", kinds(kNum), "[-0.0]"},
        ScalarCase{"1e", kinds(kNum), R"(["1e"])"}, ScalarCase{"1_0", kinds(kNum), R"(["1_0"])"},
        ScalarCase{".", kinds(kNum), R"(["."])"}, ScalarCase{"0x10", kinds(kNum), R"(["0x10"])"},
        ScalarCase{"nan(1)", kinds(kNum), "[\"nan(1)\"]"}, ScalarCase{"00.5", kinds(kNum), R"(["00.5"])"},
        ScalarCase{"1e99999999999999999999", kinds(kNum), "[null]"},
        // One value, the first kind that fits: an integer too large for 64 bits reads as a number.
        ScalarCase{"18446744073709551616", kinds(kInt | kNum), "[1.8446744073709552e19]"}));

// Boolean words match regardless of case ("TRUE", "Yes", "ON", "off"). "0" reads as false, while
// "2" stays text. When boolean and integer are both admitted, "0" yields both, boolean first.
// "NULL" yields null only when kNull is admitted, and "nul" never does.
INSTANTIATE_TEST_SUITE_P(
    WordsAndMixedKinds, ScalarDecodingTest,
    ::testing::Values(ScalarCase{"TRUE", kinds(kBool), "[true]"}, ScalarCase{"Yes", kinds(kBool), "[true]"},
                      ScalarCase{"ON", kinds(kBool), "[true]"}, ScalarCase{"0", kinds(kBool), "[false]"},
                      ScalarCase{"off", kinds(kBool), "[false]"}, ScalarCase{"2", kinds(kBool), R"(["2"])"},
                      ScalarCase{"0", kinds(kBool | kInt), "[false,0]"},
                      ScalarCase{"NULL", kinds(kNull | kStr), R"([null,"NULL"])"},
                      ScalarCase{"NULL", kinds(kStr), R"(["NULL"])"},
                      ScalarCase{"nul", kinds(kNull), R"(["nul"])"},
                      // A numeric string keeps 42 as text; without the flag 42 is also an integer.
                      ScalarCase{"42", kinds(kStr | kInt, true), R"(["42"])"},
                      ScalarCase{"42", kinds(kStr | kInt), R"([42,"42"])"},
                      // The numeric flag alone guards nothing when text is not admitted.
                      ScalarCase{"42", kinds(kInt | kNum, true), "[42,42.0]"},
                      ScalarCase{"x", kinds(kInt | kNum), R"(["x"])"}, ScalarCase{"x", kinds(0), R"(["x"])"},
                      ScalarCase{"5", kinds(jcover::kAnyType), R"([5,5.0,"5","5","5"])"}));

// The array (or object) step by style and explode flag, or collection format, under an array or
// object schema.
struct SplitCase {
  std::string label;
  std::string text;
  // Holds either an OpenApiForm (style plus explode) or a SwaggerForm (collection format). The
  // same split_value call is checked against both families.
  DecodeRules rules;
  // When true, the split builds name/value pairs instead of an array. The cases show some styles
  // still return an array or the whole text.
  bool object;
  // Schema as JSON text, parsed once per case. Its item types decide whether split pieces become
  // integers.
  std::string schema;
  std::string expected;
};

class StyleSplittingTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(StyleSplittingTest, SplitsByTheLocationsRules) {
  const SplitCase& c = GetParam();
  json::Value schema = test_support::parse_json(c.schema);
  // The label rather than the text is streamed, because several cases share the same text.
  EXPECT_EQ(json::write_compact(split_value(c.text, c.rules, c.object, schema)), c.expected) << c.label;
}

// Integer items, so pieces like "1" are expected to become 1.
constexpr const char* kIntItems = R"({"type": "array", "items": {"type": "integer"}})";
// Items admit text as well as integers, which keeps pieces as strings.
constexpr const char* kMixedItems = R"({"type": "array", "items": {"type": ["string", "integer"]}})";
constexpr const char* kObject = R"({"type": "object"})";

// The expectations show: empty pieces survive as "" even under integer items (",1," gives
// ["",1,""]); empty text gives [""]; a label prefix "." is dropped; exploded label "." separators
// are not split. Matrix pieces stay strings. Exploded matrix keeps only the id= entries and skips
// ";x". Matrix without "=" gives []. Exploded form, deepObject and multi return the whole text as
// a string, not an array. The pipes case keeps letters as text under integer items.
INSTANTIATE_TEST_SUITE_P(
    Arrays, StyleSplittingTest,
    ::testing::Values(
        SplitCase{"simple", "1,2,3", OpenApiForm{ParameterStyle::simple, false}, false, kIntItems, "[1,2,3]"},
        SplitCase{"simple empties", ",1,", OpenApiForm{ParameterStyle::simple, false}, false, kIntItems,
                  R"(["",1,""])"},
        SplitCase{"simple empty text", "", OpenApiForm{ParameterStyle::simple, false}, false, kIntItems,
                  R"([""])"},
        SplitCase{"label", ".1,2,3", OpenApiForm{ParameterStyle::label, false}, false, kIntItems, "[1,2,3]"},
        SplitCase{"label exploded", ".1.2.3", OpenApiForm{ParameterStyle::label, true}, false, kIntItems,
                  R"(["1.2.3"])"},
        SplitCase{"matrix", ";id=1,2", OpenApiForm{ParameterStyle::matrix, false}, false, kIntItems,
                  R"(["1","2"])"},
        SplitCase{"matrix exploded", ";id=1;id=2", OpenApiForm{ParameterStyle::matrix, true}, false,
                  kIntItems, R"(["1","2"])"},
        SplitCase{"matrix exploded without =", ";id=1;x;id=2", OpenApiForm{ParameterStyle::matrix, true},
                  false, kIntItems, R"(["1","2"])"},
        SplitCase{"matrix without =", ";id", OpenApiForm{ParameterStyle::matrix, false}, false, kIntItems,
                  "[]"},
        SplitCase{"query form", "1,2", OpenApiForm{ParameterStyle::form, false}, false, kIntItems, "[1,2]"},
        SplitCase{"query exploded stays whole", "1,2", OpenApiForm{ParameterStyle::form, true}, false,
                  kIntItems, R"("1,2")"},
        SplitCase{"spaceDelimited", "1 2", OpenApiForm{ParameterStyle::space_delimited, false}, false,
                  kIntItems, "[1,2]"},
        SplitCase{"pipeDelimited", "1|2", OpenApiForm{ParameterStyle::pipe_delimited, false}, false,
                  kIntItems, "[1,2]"},
        SplitCase{"deepObject stays whole", "1,2", OpenApiForm{ParameterStyle::deep_object, false}, false,
                  kIntItems, R"("1,2")"},
        // Header values are split as simple ones, cookie values as form ones.
        SplitCase{"header exploded", "1,2", OpenApiForm{ParameterStyle::simple, true}, false, kIntItems,
                  "[1,2]"},
        SplitCase{"cookie exploded stays whole", "1,2", OpenApiForm{ParameterStyle::form, true}, false,
                  kIntItems, R"("1,2")"},
        SplitCase{"cookie", "1,2", OpenApiForm{ParameterStyle::form, false}, false, kIntItems, "[1,2]"},
        SplitCase{"csv", "1,2", SwaggerForm{CollectionFormat::csv}, false, kIntItems, "[1,2]"},
        SplitCase{"ssv", "1 2", SwaggerForm{CollectionFormat::ssv}, false, kIntItems, "[1,2]"},
        SplitCase{"tsv", "1\t2", SwaggerForm{CollectionFormat::tsv}, false, kIntItems, "[1,2]"},
        SplitCase{"pipes", "a|b", SwaggerForm{CollectionFormat::pipes}, false, kIntItems, R"(["a","b"])"},
        SplitCase{"multi stays whole", "1,2", SwaggerForm{CollectionFormat::multi}, false, kIntItems,
                  R"("1,2")"},
        // Items that may be text never become numbers.
        SplitCase{"items of text or integer", "1,2", OpenApiForm{ParameterStyle::simple, false}, false,
                  kMixedItems, R"(["1","2"])"},
        // Items are never split further, even when their schema admits arrays.
        SplitCase{"nested arrays", "1,2", OpenApiForm{ParameterStyle::simple, false}, false,
                  R"({"items": {"type": ["array", "integer"]}})", "[1,2]"}));

// Unexploded styles read alternating name, value pieces: a dangling name is dropped, a lone name
// gives {}, and a repeated name keeps its later value. Exploded simple and label read name=value
// pieces, splitting at the first "=" ("G=2=3" gives "G":"2=3") and skipping pieces without "=".
// Values stay strings, and keys appear sorted in the written text. Space-delimited and collection
// formats return an array even with object set, and exploded form returns the whole text.
INSTANTIATE_TEST_SUITE_P(
    Objects, StyleSplittingTest,
    ::testing::Values(SplitCase{"pairs", "R,100,G,200", OpenApiForm{ParameterStyle::simple, false}, true,
                                kObject, R"({"G":"200","R":"100"})"},
                      SplitCase{"pairs with a dangling name", "R,100,G",
                                OpenApiForm{ParameterStyle::simple, false}, true, kObject, R"({"R":"100"})"},
                      SplitCase{"pairs without a comma", "R", OpenApiForm{ParameterStyle::simple, false},
                                true, kObject, "{}"},
                      SplitCase{"pairs, later name wins", "R,1,R,2",
                                OpenApiForm{ParameterStyle::simple, false}, true, kObject, R"({"R":"2"})"},
                      SplitCase{"assignments", "R=100,G=200", OpenApiForm{ParameterStyle::simple, true}, true,
                                kObject, R"({"G":"200","R":"100"})"},
                      SplitCase{"assignments skip pieces without =", "R=1,x,G=2=3",
                                OpenApiForm{ParameterStyle::simple, true}, true, kObject,
                                R"({"G":"2=3","R":"1"})"},
                      SplitCase{"label exploded", ".R=100.G=200", OpenApiForm{ParameterStyle::label, true},
                                true, kObject, R"({"G":"200","R":"100"})"},
                      SplitCase{"label", ".R,100", OpenApiForm{ParameterStyle::label, false}, true, kObject,
                                R"({"R":"100"})"},
                      SplitCase{"matrix", ";color=R,100,G,200", OpenApiForm{ParameterStyle::matrix, false},
                                true, kObject, R"({"G":"200","R":"100"})"},
                      SplitCase{"matrix without =", ";color", OpenApiForm{ParameterStyle::matrix, false},
                                true, kObject, "{}"},
                      SplitCase{"matrix exploded", ";R=100;G=200", OpenApiForm{ParameterStyle::matrix, true},
                                true, kObject, R"({"G":"200","R":"100"})"},
                      SplitCase{"query form", "R,100", OpenApiForm{ParameterStyle::form, false}, true,
                                kObject, R"({"R":"100"})"},
                      SplitCase{"spaceDelimited gives an array", "R 100 G 200",
                                OpenApiForm{ParameterStyle::space_delimited, false}, true, kObject,
                                R"(["R","100","G","200"])"},
                      SplitCase{"header exploded", "R=100,G=200", OpenApiForm{ParameterStyle::simple, true},
                                true, kObject, R"({"G":"200","R":"100"})"},
                      SplitCase{"header", "R,100", OpenApiForm{ParameterStyle::simple, false}, true, kObject,
                                R"({"R":"100"})"},
                      SplitCase{"cookie exploded stays whole", "R=1", OpenApiForm{ParameterStyle::form, true},
                                true, kObject, R"("R=1")"},
                      SplitCase{"cookie", "R,100", OpenApiForm{ParameterStyle::form, false}, true, kObject,
                                R"({"R":"100"})"},
                      SplitCase{"collection formats give arrays", "R,100", SwaggerForm{CollectionFormat::csv},
                                true, kObject, R"(["R","100"])"}));

// Same text and kinds as the last query case; only the rules differ. The array candidate becomes
// ["5"], and the object candidate is {} because "5" holds no name/value pair.
TEST(TypedValueTest, AllKindsGiveOneCandidateEachThroughThePathFamily) {
  // No "type": every kind is admitted; the path family splits where the query family keeps text.
  EXPECT_EQ(candidates_text("5", kinds(jcover::kAnyType), OpenApiForm{ParameterStyle::simple, false},
                            empty_schema()),
            R"([5,5.0,"5",["5"],{}])");
}

// item_decoding reads the items schema of an array schema. Integer items admit integers only. A
// type list that includes array drops array and, since string is admitted, turns numeric on. An
// items type it cannot read, or no items at all, gives kinds(0x1f, true). A string with a pattern
// also sets numeric. Whole AllowedTypes values are compared, so style and explode must match
// kinds() too.
TEST(TypedValueTest, ItemDecodingDropsNestingAndGuardsText) {
  struct Case {
    const char* schema;
    AllowedTypes expected;
  };
  const std::vector<Case> cases = {
      {R"({"items": {"type": "integer"}})", kinds(kInt)},
      {R"({"items": {"type": ["string", "integer", "array"]}})", kinds(kStr | kInt, true)},
      {R"({"items": {"type": "strnig"}})", kinds(0x1f, true)},
      {R"({"type": "array"})", kinds(0x1f, true)},
      {R"({"items": {"type": "string", "pattern": "^[0-9]+$"}})", kinds(kStr, true)},
  };
  for (const Case& c : cases) {
    json::Value schema = test_support::parse_json(c.schema);
    EXPECT_EQ(item_decoding(schema).decoding, c.expected) << c.schema;
  }
}

// On a whole schema, a type it cannot read gives kUntypedDecoding. A type list gives exactly those
// kinds with numeric left off.
TEST(TypedValueTest, SchemaDecodingFallsBackToUntypedWhenTypesCannotBeRead) {
  EXPECT_EQ(schema_decoding(test_support::parse_json(R"({"type": "strnig"})")), kUntypedDecoding);
  EXPECT_EQ(schema_decoding(test_support::parse_json(R"({"type": ["null", "integer"]})")),
            kinds(kNull | kInt));
}

// split_query_collection with multi returns the text whole. With pipes it converts each piece by
// the items schema, and "x" stays text. decode_query_collection_single splits "1 2" on spaces
// because arrays are admitted.
TEST(TypedValueTest, SwaggerCollectionsKeepMultiWhole) {
  json::Value schema = test_support::parse_json(kIntItems);
  EXPECT_EQ(json::write_compact(split_query_collection(CollectionFormat::multi, "1,2", schema)), R"("1,2")");
  EXPECT_EQ(json::write_compact(split_query_collection(CollectionFormat::pipes, "1|x", schema)),
            R"([1,"x"])");
  EXPECT_EQ(json::write_compact(
                decode_query_collection_single("1 2", kinds(kArr | kInt), CollectionFormat::ssv, schema)),
            "[1,2]");
  // A fresh container, so the size check counts only what this call appends.
  TypedCandidates candidates;
  // Array and object are both admitted, and each yields a candidate. Under a collection format the
  // object one is also the array [1], as in the "collection formats give arrays" split case.
  decode_query_collection_value("1", kinds(kArr | kObj), CollectionFormat::csv, schema, candidates);
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(json::write_compact(candidates[0]), "[1]");
  EXPECT_EQ(json::write_compact(candidates[1]), "[1]");
}

// Dotted query names assembled under a schema.
struct DottedCase {
  std::string label;
  // Key/value pairs in input order. Order matters because later and deeper entries replace earlier
  // ones.
  std::vector<std::pair<std::string, std::string>> entries;
  std::string schema;
  std::string expected;
};

class DottedKeysTest : public ::testing::TestWithParam<DottedCase> {};

TEST_P(DottedKeysTest, AssemblesTheValueTheSchemaShapes) {
  const DottedCase& c = GetParam();
  DottedEntries entries;
  // Copied into DottedEntries in the same order, since the assembly depends on entry order.
  for (const auto& [key, value] : c.entries) entries.emplace_back(key, value);
  json::Value schema = test_support::parse_json(c.schema);
  EXPECT_EQ(json::write_compact(value_from_dotted_keys(entries, schema)), c.expected) << c.label;
}

// Object schemas build objects; properties type their leaves, and other keys stay strings. Array
// schemas treat keys as indices: "-1", "one", "" and "4294967296" are dropped, "+0" counts as 0,
// and elements follow index order with gaps closed ("0","2" gives two elements). An untyped leaf
// takes the first candidate, so "1" becomes true. No entries give null, or {} under an object
// schema. A deeper entry replaces a shallower one, and segments beyond the schema's depth collapse
// into the first ("a.b.c" gives {"a":7}).
INSTANTIATE_TEST_SUITE_P(
    Shapes, DottedKeysTest,
    ::testing::Values(
        DottedCase{"object",
                   {{"a", "1"}, {"b", "x"}},
                   R"({"type": "object", "properties": {"a": {"type": "integer"}}})",
                   R"({"a":1,"b":"x"})"},
        DottedCase{"array by index",
                   {{"0", "x"}, {"2", "y"}, {"-1", "z"}, {"one", "z"}, {"", "z"}},
                   R"({"type": "array"})",
                   R"(["x","y"])"},
        DottedCase{"array indices order the elements",
                   {{"5", "1"}, {"+0", "2"}, {"4294967296", "3"}},
                   R"({"type": "array", "items": {"type": "integer"}})",
                   "[2,1]"},
        DottedCase{"untyped leaf", {{"a", "5"}}, "{}", "5"},
        DottedCase{"boolean words come before integers", {{"a", "1"}}, "{}", "true"},
        DottedCase{"leaf typed by the whole schema", {{"a", "1"}}, R"({"type": "string"})", R"("1")"},
        DottedCase{"no entries", {}, "{}", "null"},
        DottedCase{"no entries under an object", {}, kObject, "{}"},
        DottedCase{"deeper entry wins",
                   {{"a", "1"}, {"a.b", "2"}},
                   R"({"type": "object", "properties": {"a": {"type": "object"}}})",
                   R"({"a":{"b":2}})"},
        DottedCase{"nesting stops where the schema does", {{"a.b.c", "7"}}, kObject, R"({"a":7})"},
        DottedCase{
            "arrays of objects",
            {{"0.n", "1"}, {"1.n", "x"}},
            R"({"type": "array", "items": {"type": "object", "properties": {"n": {"type": "integer"}}}})",
            R"([{"n":1},{"n":"x"}])"}));

// The expectations show: empty pairs from "&&" are skipped; %20 and + both become spaces; a field
// without "=" gets ""; a repeated field keeps its last value. Fields outside the properties stay
// text for "5" but become true and null for the words. The $ref case resolves through definitions,
// while a $ref naming a missing definition leaves the field as text.
TEST(FormBodyTest, TypesFieldsByTheirPropertySchemas) {
  struct Case {
    const char* body;
    const char* schema;
    const char* expected;
  };
  // Shared by most cases: a is typed integer, b string, and every other field falls to untyped
  // handling.
  const char* props = R"({"properties": {"a": {"type": "integer"}, "b": {"type": "string"}}})";
  const std::vector<Case> cases = {
      {"a=1&&b=%20x+y", props, R"({"a":1,"b":" x y"})"},
      {"c=5&d=true&e=null&f", props, R"({"c":"5","d":true,"e":null,"f":""})"},
      {"a=1&a=2", props, R"({"a":2})"},
      {"a=7",
       R"({"$ref": "#/definitions/F", "definitions": {"F": {"properties": {"a": {"type": "integer"}}}}})",
       R"({"a":7})"},
      {"a=7",
       R"({"$ref": "#/definitions/G", "definitions": {"F": {"properties": {"a": {"type": "integer"}}}}})",
       R"({"a":"7"})"},
      {"a=%FF", props, "{\"a\":\"\xEF\xBF\xBD\"}"},
  };
  for (const Case& c : cases) {
    json::Value schema = test_support::parse_json(c.schema);
    // The empty third argument gives no per-field encodings, so every field uses the default
    // handling.
    EXPECT_EQ(json::write_compact(form_to_object(c.body, schema, {})), c.expected) << c.body;
  }
}

// An encoding with explode off splits "1,2" on commas. pipe_delimited splits on "|". Without any
// encoding the array field keeps "1,2" whole, even though its items are integers.
TEST(FormBodyTest, PropertyEncodingsChooseTheSplitting) {
  json::Value schema =
      test_support::parse_json(R"({"properties": {"ids": {"type": "array", "items": {"type": "integer"}}}})");
  AllowedTypes not_exploded_word = kinds(kArr);
  // kinds() sets explode on, so it is cleared here to get comma splitting.
  not_exploded_word.explode = false;
  PropertyEncodings not_exploded{{"ids", not_exploded_word}};
  EXPECT_EQ(json::write_compact(form_to_object("ids=1,2", schema, not_exploded)), R"({"ids":[1,2]})");
  AllowedTypes pipes_word = not_exploded_word;
  // The copy keeps explode off and changes only the style.
  pipes_word.style = ParameterStyle::pipe_delimited;
  PropertyEncodings pipes{{"ids", pipes_word}};
  EXPECT_EQ(json::write_compact(form_to_object("ids=1|2", schema, pipes)), R"({"ids":[1,2]})");
  EXPECT_EQ(json::write_compact(form_to_object("ids=1,2", schema, {})), R"({"ids":"1,2"})");
}

namespace {

// One part framed by the boundary B: delimiter line, headers, blank line, body and CRLF. The
// caller appends the closing "--B--".
std::string part(std::string_view headers, std::string_view body) {
  std::string out = "--B\r\n";
  out += headers;
  out += "\r\n\r\n";
  out += body;
  out += "\r\n";
  return out;
}

// A Content-Disposition header carrying the field name in quotes. Parts without it test how
// missing names are handled.
std::string named(std::string_view name) {
  return "Content-Disposition: form-data; name=\"" + std::string(name) + "\"";
}

}  // namespace

// Parts are typed by their property schemas like form fields, and the unknown part c stays "5". A
// JSON content type parses the body, keeping the text when parsing fails ("[1,"). A repeated name
// keeps the last value. A part with a disposition but no name is skipped while later parts are
// still read. Text without any delimiter gives {}.
TEST(MultipartBodyTest, AssemblesNamedParts) {
  json::Value schema =
      test_support::parse_json(R"({"properties": {"a": {"type": "integer"}, "b": {"type": "boolean"}}})");
  struct Case {
    std::string body;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {part(named("a"), "5") + part(named("b"), "true") + part(named("c"), "5") + "--B--\r\n",
       R"({"a":5,"b":true,"c":"5"})"},
      {part(named("a") + "\r\nContent-Type: application/json", "[1,2]") + "--B--", R"({"a":[1,2]})"},
      {part(named("a") + "\r\nContent-Type: application/json", "[1,") + "--B--", R"({"a":"[1,"})"},
      {part(named("a"), "1") + part(named("a"), "2") + "--B--", R"({"a":2})"},
      {part("Content-Disposition: form-data", "1") + part(named("b"), "no") + "--B--", R"({"b":false})"},
      // A malformed part ends reading; what came before stays.
      {part(named("a"), "1") + part("X-Other: 1", "2") + part(named("b"), "on") + "--B--", R"({"a":1})"},
      {"no delimiter at all", "{}"},
  };
  for (const Case& c : cases) {
    // The boundary is passed as "B" without dashes; part() adds the leading "--" itself.
    EXPECT_EQ(json::write_compact(multipart_to_object(c.body, "B", schema, {})), c.expected) << c.body;
  }
}

// Splits only at the first dot and returns the rest untouched. Without a dot the rest is empty; a
// leading dot gives an empty first segment.
TEST(SplitFirstSegmentTest, SplitsAtTheFirstDot) {
  EXPECT_EQ(split_first_segment("a.b.c"), (std::pair<std::string_view, std::string_view>{"a", "b.c"}));
  EXPECT_EQ(split_first_segment("a"), (std::pair<std::string_view, std::string_view>{"a", ""}));
  EXPECT_EQ(split_first_segment(".b"), (std::pair<std::string_view, std::string_view>{"", "b"}));
}
