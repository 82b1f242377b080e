// Swagger 2.0 parameters, body parameters and formData fields traced end to end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameter_tracing_fixture.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::testing;

namespace {

// Builds a minimal Swagger 2.0 document with one POST operation at path, whose parameters array
// holds exactly the given JSON text. The text is spliced in raw, so it must itself be valid JSON.
// For example, one_parameter("/p", X) gives {"swagger": "2.0", "paths": {"/p": {"post":
// {"parameters": [X]}}}}.
std::string one_parameter(const std::string& path, const std::string& parameter) {
  return R"({"swagger": "2.0", "paths": {")" + path + R"(": {"post": {"parameters": [)" + parameter + "]}}}}";
}

// Expectation for the keyword at pointer: one in the first tally and zero in the other two, in the
// order that expect_counts reads them.
Counts hit(const char* pointer) { return Counts{pointer, 1, 0, 0}; }

using L = ParameterLocation;

// Produces one multipart/form-data part that opens with the delimiter for the fixed boundary B.
// Callers must therefore declare boundary=B and end the body with "--B--" themselves. The name is
// quoted as given, without escaping, so part("n", "5") gives "--B\r\nContent-Disposition:
// form-data; name=\"n\"\r\n\r\n5\r\n".
std::string part(std::string_view name, std::string_view body) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + std::string(name) + "\"\r\n\r\n" +
         std::string(body) + "\r\n";
}

}  // namespace

// One row of the parameterized table: the operation's path template and parameter JSON, the record
// to look up by location and name, the request to send, and the presence count and keyword tallies
// expected after that one request.
struct SwaggerCase {
  std::string label;
  // Path template such as "/p/{id}"; it selects the operation and the record, while url carries
  // the concrete path.
  std::string path;
  std::string parameter;
  ParameterLocation location;
  std::string name;
  std::string url;
  Headers headers;
  // std::nullopt sends no body at all, which the "no body" row sets apart from a body that is
  // present.
  std::optional<std::string> body;
  // Expected presence_count after the request; rows such as image/png expect 1 while every keyword
  // tally stays 0, so presence and tracing are checked separately.
  std::uint64_t presence;
  // Passed to expect_counts; rows that expect no presence leave it empty.
  std::vector<Counts> counts;
};

// Each INSTANTIATE_TEST_SUITE_P below feeds its rows here, and GoogleTest runs
// DecodesAndCountsTheValue once per row under that suite's prefix.
class SwaggerParameterTest : public ::testing::TestWithParam<SwaggerCase> {};

TEST_P(SwaggerParameterTest, DecodesAndCountsTheValue) {
  const SwaggerCase& c = GetParam();
  // Each row builds a fresh Api, so counts never carry over from one row to the next.
  Api api(one_parameter(c.path, c.parameter));
  api.send("POST", "http://h" + c.url, c.headers, c.body);
  // The record is looked up by the template c.path, not by c.url, because one record covers every
  // concrete path the template matches.
  const Parameter& record = api.record(c.location, c.name, c.path);
  // The label is streamed into each failure message so the failing row can be identified.
  EXPECT_EQ(record.keywords.presence_count, c.presence) << c.label;
  expect_counts(record, c.counts, c.label);
}

// Rows for path, query and header parameters. A path segment %FF that is not UTF-8 gives presence
// 0 and leaves /type untouched. With pipes, "a|b" becomes ["a","b"] and matches enum[0]. A scalar
// query given id=1&id=2 takes only the first value, so /enum/1 stays at zero. multi collects both
// values as [1,2], but on a string type it keeps only "1,2", unsplit. The header name matches
// regardless of case, and its value keeps "%20" undecoded. tsv splits on the tab.
INSTANTIATE_TEST_SUITE_P(
    PathQueryHeader, SwaggerParameterTest,
    ::testing::Values(
        SwaggerCase{"path bytes that are not UTF-8",
                    "/p/{id}",
                    R"({"name": "id", "in": "path", "required": true, "type": "string"})",
                    L::path,
                    "id",
                    "/p/%FF",
                    {},
                    std::nullopt,
                    0,
                    {{"/type", 0, 0, 0}}},
        SwaggerCase{
            "path pipes array",
            "/p/{id}",
            R"({"name": "id", "in": "path", "required": true, "type": "array", "collectionFormat": "pipes",
                        "items": {"type": "string"}, "enum": [["a", "b"]]})",
            L::path,
            "id",
            "/p/a|b",
            {},
            std::nullopt,
            1,
            {hit("/enum/0")}},
        SwaggerCase{"csv query scalar uses the first value",
                    "/p",
                    R"({"name": "id", "in": "query", "type": "integer", "enum": [1, 2]})",
                    L::query,
                    "id",
                    "/p?id=1&id=2",
                    {},
                    std::nullopt,
                    1,
                    {hit("/enum/0"), {"/enum/1", 0, 0, 0}}},
        SwaggerCase{"multi array collects every value",
                    "/p",
                    R"({"name": "id", "in": "query", "type": "array", "collectionFormat": "multi",
                        "items": {"type": "integer"}, "enum": [[1, 2]]})",
                    L::query,
                    "id",
                    "/p?id=1&id=2",
                    {},
                    std::nullopt,
                    1,
                    {hit("/enum/0")}},
        SwaggerCase{"multi without an array type decodes the first value",
                    "/p",
                    R"({"name": "id", "in": "query", "type": "string", "collectionFormat": "multi",
                        "enum": ["1,2"]})",
                    L::query,
                    "id",
                    "/p?id=1,2&id=3",
                    {},
                    std::nullopt,
                    1,
                    {hit("/enum/0")}},
        SwaggerCase{"csv array",
                    "/p",
                    R"({"name": "id", "in": "query", "type": "array", "items": {"type": "integer"},
                        "enum": [[1, 2]]})",
                    L::query,
                    "id",
                    "/p?id=1,2",
                    {},
                    std::nullopt,
                    1,
                    {hit("/enum/0")}},
        SwaggerCase{"pipes query array",
                    "/p",
                    R"({"name": "id", "in": "query", "type": "array", "collectionFormat": "pipes",
                        "items": {"type": "string"}, "enum": [["a", "b"]]})",
                    L::query,
                    "id",
                    "/p?id=a|b",
                    {},
                    std::nullopt,
                    1,
                    {hit("/enum/0")}},
        SwaggerCase{"absent query",
                    "/p",
                    R"({"name": "id", "in": "query", "type": "integer"})",
                    L::query,
                    "id",
                    "/p?x=1",
                    {},
                    std::nullopt,
                    0,
                    {}},
        SwaggerCase{"header in any case, percent signs kept",
                    "/p",
                    R"({"name": "X-Token", "in": "header", "type": "string", "enum": ["a%20b"]})",
                    L::header,
                    "X-Token",
                    "/p",
                    {{"x-token", "a%20b"}},
                    std::nullopt,
                    1,
                    {hit("/enum/0")}},
        SwaggerCase{"tsv header array",
                    "/p",
                    R"({"name": "X-Ids", "in": "header", "type": "array", "collectionFormat": "tsv",
                        "items": {"type": "integer"}, "enum": [[1, 2]]})",
                    L::header,
                    "X-Ids",
                    "/p",
                    {{"X-Ids", "1\t2"}},
                    std::nullopt,
                    1,
                    {hit("/enum/0")}}));

namespace {

// Object body schema with a single integer property, so traced values land under
// /properties/a/type.
constexpr const char* kBody =
    R"({"name": "b", "in": "body", "schema": {"type": "object", "properties": {"a": {"type": "integer"}}}})";
// String body schema: maxLength 3 lets "abc" pass and makes "hello" (5 characters) fail, which
// separates a traced body from one that is only present.
constexpr const char* kTextBody =
    R"({"name": "b", "in": "body", "schema": {"type": "string", "maxLength": 3}})";

}  // namespace

// Body rows. Media type matching ignores case and parameters, as in "Application/JSON;
// charset=utf-8", and text/json is read as JSON, so "a": "x" lands in the second tally of the
// integer type. JSON that fails to parse, image/png, an unparsable Content-Type and multipart
// without a boundary still mark the body present but touch no keyword. text/xml is read, so
// <a>5</a> satisfies the integer. text/plain and octet-stream bodies are single strings. A missing
// Content-Type or a missing body leaves presence at 0.
INSTANTIATE_TEST_SUITE_P(
    Body, SwaggerParameterTest,
    ::testing::Values(SwaggerCase{"JSON with parameters",
                                  "/p",
                                  kBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "Application/JSON; charset=utf-8"}},
                                  R"({"a": 1})",
                                  1,
                                  {hit("/properties/a/type")}},
                      SwaggerCase{"text/json is JSON",
                                  "/p",
                                  kBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "text/json"}},
                                  R"({"a": "x"})",
                                  1,
                                  {{"/properties/a/type", 0, 1, 0}}},
                      SwaggerCase{"JSON that does not parse",
                                  "/p",
                                  kBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "application/json"}},
                                  "{",
                                  1,
                                  {{"/type", 0, 0, 0}}},
                      SwaggerCase{"text/xml is XML",
                                  "/p",
                                  kBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "text/xml"}},
                                  "<b><a>5</a></b>",
                                  1,
                                  {hit("/properties/a/type")}},
                      SwaggerCase{"text/plain is one string",
                                  "/p",
                                  kTextBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "text/plain"}},
                                  "hello",
                                  1,
                                  {{"/maxLength", 0, 1, 0}}},
                      SwaggerCase{"octet stream is one string",
                                  "/p",
                                  kTextBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "application/octet-stream"}},
                                  "abc",
                                  1,
                                  {hit("/maxLength")}},
                      SwaggerCase{"image/png is present, not traced",
                                  "/p",
                                  kTextBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "image/png"}},
                                  "abcd",
                                  1,
                                  {{"/maxLength", 0, 0, 0}}},
                      SwaggerCase{"a Content-Type that does not parse is present",
                                  "/p",
                                  kTextBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "not a media type"}},
                                  "abcd",
                                  1,
                                  {{"/maxLength", 0, 0, 0}}},
                      SwaggerCase{"multipart without boundary is present",
                                  "/p",
                                  kBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "multipart/form-data"}},
                                  part("a", "5") + "--B--",
                                  1,
                                  {{"/properties/a/type", 0, 0, 0}}},
                      SwaggerCase{
                          "no Content-Type", "/p", kBody, L::body, "b", "/p", {}, R"({"a": 1})", 0, {}},
                      SwaggerCase{"no body",
                                  "/p",
                                  kBody,
                                  L::body,
                                  "b",
                                  "/p",
                                  {{"Content-Type", "application/json"}},
                                  std::nullopt,
                                  0,
                                  {}}));

namespace {

// The name and the values contain spaces, so the rows check that form decoding turns both "+" and
// "%20" into spaces, in names as well as values.
constexpr const char* kField = R"({"name": "a b", "in": "formData", "type": "string", "enum": ["x y", "z"]})";
// multi over an array collects every matching field in order, and the result must equal ["x y",
// "z"] to hit enum[0].
constexpr const char* kMultiField =
    R"({"name": "a b", "in": "formData", "type": "array", "collectionFormat": "multi", "items": {"type": "string"},
        "enum": [["x y", "z"]]})";
// Integer field: a part's text "5" must be parsed as a number to match enum[0].
constexpr const char* kIntField = R"({"name": "n", "in": "formData", "type": "integer", "enum": [5]})";

}  // namespace

// FormData rows. In urlencoded bodies a scalar field takes the first matching pair, so "z" never
// reaches /enum/1. For multi, "a+b" and "a%20b" count as the same name, and the empty pair from
// "&&" and the unrelated "other" are skipped. "ab=x" does not match "a b". In multipart bodies the
// scalar n takes 5, after parts x and y, and ignores the later 6. A part without
// Content-Disposition before the match, a missing boundary, or a JSON body each leave the field
// absent.
INSTANTIATE_TEST_SUITE_P(
    FormData, SwaggerParameterTest,
    ::testing::Values(SwaggerCase{"first matching pair",
                                  "/p",
                                  kField,
                                  L::form_data,
                                  "a b",
                                  "/p",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  "a+b=x%20y&a+b=z",
                                  1,
                                  {hit("/enum/0"), {"/enum/1", 0, 0, 0}}},
                      SwaggerCase{"multi array of every matching pair",
                                  "/p",
                                  kMultiField,
                                  L::form_data,
                                  "a b",
                                  "/p",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  "a+b=x%20y&&other=1&a%20b=z",
                                  1,
                                  {hit("/enum/0")}},
                      SwaggerCase{"no matching pair",
                                  "/p",
                                  kField,
                                  L::form_data,
                                  "a b",
                                  "/p",
                                  {{"Content-Type", "application/x-www-form-urlencoded"}},
                                  "ab=x",
                                  0,
                                  {}},
                      SwaggerCase{"a part after other parts",
                                  "/p",
                                  kIntField,
                                  L::form_data,
                                  "n",
                                  "/p",
                                  {{"Content-Type", "multipart/form-data; boundary=B"}},
                                  part("x", "1") + part("y", "2") + part("n", "5") + part("n", "6") + "--B--",
                                  1,
                                  {hit("/enum/0")}},
                      SwaggerCase{"multi array of parts",
                                  "/p",
                                  kMultiField,
                                  L::form_data,
                                  "a b",
                                  "/p",
                                  {{"Content-Type", "multipart/form-data; boundary=B"}},
                                  part("a b", "x y") + part("c", "1") + part("a b", "z") + "--B--",
                                  1,
                                  {hit("/enum/0")}},
                      SwaggerCase{"a malformed part before the match",
                                  "/p",
                                  kIntField,
                                  L::form_data,
                                  "n",
                                  "/p",
                                  {{"Content-Type", "multipart/form-data; boundary=B"}},
                                  "--B\r\nX-No-Disposition: 1\r\n\r\nx\r\n" + part("n", "5") + "--B--",
                                  0,
                                  {}},
                      SwaggerCase{"multipart without boundary",
                                  "/p",
                                  kIntField,
                                  L::form_data,
                                  "n",
                                  "/p",
                                  {{"Content-Type", "multipart/form-data"}},
                                  part("n", "5") + "--B--",
                                  0,
                                  {}},
                      SwaggerCase{"JSON bodies carry no fields",
                                  "/p",
                                  kIntField,
                                  L::form_data,
                                  "n",
                                  "/p",
                                  {{"Content-Type", "application/json"}},
                                  R"({"n": 5})",
                                  0,
                                  {}}));

// Sends four requests to one file parameter and checks that tallies and coverage times accumulate
// on a single record.
TEST(SwaggerFileTest, FindingAFileCoversItsTypeOncePerInteraction) {
  Api api(one_parameter("/p", R"({"name": "f", "in": "formData", "type": "file"})"));
  // The record reference is taken before any send and is read only afterwards, so it must reflect
  // every later update.
  const Parameter& record = api.record(L::form_data, "f");
  // The part's bytes are arbitrary; for a file type only the field's presence is traced.
  std::string body = part("f", "\x89PNG...") + "--B--";
  // The trailing number is the interaction's time; covered_at later reports 3.0, the time of this
  // first send.
  api.send("POST", "http://h/p", {{"Content-Type", "multipart/form-data; boundary=B"}}, body, 3.0);
  api.send("POST", "http://h/p", {{"Content-Type", "multipart/form-data; boundary=B"}}, body, 4.0);
  // A urlencoded field named f also counts as the file, which makes the third presence. The fourth
  // send carries only g, so it adds nothing.
  api.send("POST", "http://h/p", {{"Content-Type", "application/x-www-form-urlencoded"}}, "f=abc", 5.0);
  api.send("POST", "http://h/p", {{"Content-Type", "application/x-www-form-urlencoded"}}, "g=abc", 6.0);
  EXPECT_EQ(record.keywords.presence_count, 3u);
  const jcover::KeywordEntry& type = record.keywords.at("/type");
  // All three presences satisfy /type, and none breaks it.
  EXPECT_EQ(type.valid, 3u);
  EXPECT_EQ(type.invalid, 0u);
  // The time of the first covering interaction is kept; the later sends at 4.0 and 5.0 do not
  // replace it.
  EXPECT_EQ(type.covered_at, 3.0);
  // The rule completes the record at the interaction that raised the count.
  EXPECT_TRUE(record.keywords.all_covered);
  EXPECT_EQ(record.keywords.all_covered_at, 3.0);
}

TEST(SwaggerCountingTest, SeveralCandidatesCountTheRecordOnce) {
  // Without "type" every kind is admitted: 5 is traced as an integer, a number and texts.
  Api api(one_parameter("/p", R"({"name": "n", "in": "query", "minimum": 1})"));
  // The request has no headers and no body, so the query string is the only source of n.
  api.send("POST", "http://h/p?n=5");
  const Parameter& record = api.record(L::query, "n");
  // Although 5 is traced as several candidate kinds, the request raises presence only once.
  EXPECT_EQ(record.keywords.presence_count, 1u);
  const jcover::KeywordEntry& minimum = record.keywords.at("/minimum");
  // Two candidates satisfy minimum 1. The remaining candidates are tallied as not applicable, and
  // the test requires at least one of them.
  EXPECT_EQ(minimum.valid, 2u);
  EXPECT_GE(minimum.not_applicable, 1u);
}

// One request feeds two records of the same operation: a form field from the body and a parameter
// from the query string.
TEST(SwaggerCountingTest, BodyAndFormRecordsOfOneOperation) {
  Api api(R"({"swagger": "2.0", "paths": {"/p": {"post": {"parameters": [
      {"name": "n", "in": "formData", "type": "integer"},
      {"name": "q", "in": "query", "type": "integer"}]}}}})");
  // q appears in both the query string (1) and the urlencoded body (3), yet each record below is
  // expected to count exactly one presence.
  api.send("POST", "http://h/p?q=1", {{"Content-Type", "application/x-www-form-urlencoded"}}, "n=2&q=3");
  EXPECT_EQ(api.record(L::form_data, "n").keywords.presence_count, 1u);
  EXPECT_EQ(api.record(L::query, "q").keywords.presence_count, 1u);
}
