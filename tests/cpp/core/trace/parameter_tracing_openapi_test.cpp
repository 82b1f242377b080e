// OpenAPI 3 parameters and request bodies traced end to end: a document is loaded, requests are
// recorded, and the records' presence counts and keyword counters show what was decoded. An
// "enum" member's valid counter shows exactly which value a request decoded to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameter_tracing_fixture.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::testing;

namespace {

// Wraps one parameter object in a document with a single GET operation; e.g. one_parameter("/p",
// X) yields paths "/p" with get parameters [X]. The path string is used both as the document key
// and later as the lookup key.
std::string one_parameter(const std::string& path, const std::string& parameter) {
  return R"({"openapi": "3.0.3", "paths": {")" + path + R"(": {"get": {"parameters": [)" + parameter +
         "]}}}}";
}

// Wraps a requestBody content map in a document with a single POST operation at "/p".
std::string one_body(const std::string& content) {
  return R"({"openapi": "3.0.3", "paths": {"/p": {"post": {"requestBody": {"content": )" + content + "}}}}}";
}

// Expects one valid outcome on pointer and nothing else, the common result of one matching
// request.
Counts hit(const char* pointer) { return Counts{pointer, 1, 0, 0}; }

}  // namespace

// One parameter document, one request, and the expected presence and counters of the record it
// targets.
struct ParameterCase {
  std::string label;
  std::string path;  // the path key
  std::string parameter;
  ParameterLocation location;
  std::string name;
  std::string url;
  Headers headers;
  std::uint64_t presence;
  // Only the listed pointers are checked; an empty list checks presence alone.
  std::vector<Counts> counts;
};

class OpenApiParameterTest : public ::testing::TestWithParam<ParameterCase> {};

// Each case gets its own Api, so counters start at zero and reflect only the one GET sent.
TEST_P(OpenApiParameterTest, DecodesAndCountsTheValue) {
  const ParameterCase& c = GetParam();
  Api api(one_parameter(c.path, c.parameter));
  api.send("GET", "http://h" + c.url, c.headers);
  const Parameter& record = api.record(c.location, c.name, c.path);
  EXPECT_EQ(record.keywords.presence_count, c.presence) << c.label;
  expect_counts(record, c.counts, c.label);
}

using L = ParameterLocation;

// Path values are percent-decoded as UTF-8 with "+" kept literally, and bytes that are not UTF-8
// leave the record absent. The style decides the split: "1,2,3" under simple, ".1,2,3" under label
// and ";id=1;id=2" under exploded matrix all become integer arrays. Unexploded matrix items stay
// strings, so enum ["1","2"] matches while "/items/type" fails twice. "R,100,G,200" alternates
// keys and values into {"R":"100","G":"200"}. In "/f/{name}.{ext}" the URL "archive.tar.gz" gives
// ext "tar.gz".
INSTANTIATE_TEST_SUITE_P(
    Path, OpenApiParameterTest,
    ::testing::Values(
        ParameterCase{"escapes decode to UTF-8",
                      "/p/{id}",
                      R"({"name": "id", "in": "path", "schema": {"type": "string", "enum": ["café"]}})",
                      L::path,
                      "id",
                      "/p/caf%C3%A9",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"bytes that are not UTF-8 leave the record absent",
                      "/p/{id}",
                      R"({"name": "id", "in": "path", "schema": {"type": "string", "enum": ["x"]}})",
                      L::path,
                      "id",
                      "/p/a%FFb",
                      {},
                      0,
                      {{"/enum", 0, 0, 0}}},
        ParameterCase{"a plus sign stays",
                      "/p/{id}",
                      R"({"name": "id", "in": "path", "schema": {"type": "string", "enum": ["a+b"]}})",
                      L::path,
                      "id",
                      "/p/a+b",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"simple array",
                      "/p/{id}",
                      R"({"name": "id", "in": "path",
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1, 2, 3]]}})",
                      L::path,
                      "id",
                      "/p/1,2,3",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"label array",
                      "/p/{id}",
                      R"({"name": "id", "in": "path", "style": "label",
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1, 2, 3]]}})",
                      L::path,
                      "id",
                      "/p/.1,2,3",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"matrix array items stay text",
                      "/p/{id}",
                      R"({"name": "id", "in": "path", "style": "matrix",
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [["1", "2"]]}})",
                      L::path,
                      "id",
                      "/p/;id=1,2",
                      {},
                      1,
                      {hit("/enum/0"), {"/items/type", 0, 2, 0}}},
        ParameterCase{"exploded matrix array",
                      "/p/{id}",
                      R"({"name": "id", "in": "path", "style": "matrix", "explode": true,
                          "schema": {"type": "array", "items": {"type": "string"}, "enum": [["1", "2"]]}})",
                      L::path,
                      "id",
                      "/p/;id=1;id=2",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"simple object",
                      "/p/{c}",
                      R"({"name": "c", "in": "path",
                          "schema": {"type": "object", "enum": [{"R": "100", "G": "200"}]}})",
                      L::path,
                      "c",
                      "/p/R,100,G,200",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"fallback template values",
                      "/f/{name}.{ext}",
                      R"({"name": "ext", "in": "path", "schema": {"type": "string", "enum": ["tar.gz"]}})",
                      L::path,
                      "ext",
                      "/f/archive.tar.gz",
                      {},
                      1,
                      {hit("/enum/0")}}));

// n=x fails "/type" and leaves "/minimum" not applicable; in n=5&n=x only 5 is traced. Without a
// type, an exploded value becomes an array, so "/items/enum/0" matches [5] and minimum does not
// apply. Exploded arrays come from repeated names or from dotted indices ordered by index, so
// id.1=8&id.0=7 gives [7,8]. Unexploded arrays take the first occurrence and split it on comma,
// space or pipe by style. Exploded objects use bare property names when any is sent, else
// "filter." names. deepObject makes repeated f[x] into [1,2] and counts nothing without bracketed
// keys.
INSTANTIATE_TEST_SUITE_P(
    Query, OpenApiParameterTest,
    ::testing::Values(
        ParameterCase{"typed integer",
                      "/p",
                      R"({"name": "n", "in": "query", "schema": {"type": "integer", "minimum": 1}})",
                      L::query,
                      "n",
                      "/p?n=5",
                      {},
                      1,
                      {hit("/type"), hit("/minimum")}},
        ParameterCase{"text for an integer",
                      "/p",
                      R"({"name": "n", "in": "query", "schema": {"type": "integer", "minimum": 1}})",
                      L::query,
                      "n",
                      "/p?n=x",
                      {},
                      1,
                      {{"/type", 0, 1, 0}, {"/minimum", 0, 0, 1}}},
        ParameterCase{"only the first of repeated scalars",
                      "/p",
                      R"({"name": "n", "in": "query", "schema": {"type": "integer"}})",
                      L::query,
                      "n",
                      "/p?n=5&n=x",
                      {},
                      1,
                      {hit("/type")}},
        ParameterCase{"absent",
                      "/p",
                      R"({"name": "n", "in": "query", "schema": {"type": "integer"}})",
                      L::query,
                      "n",
                      "/p?m=5",
                      {},
                      0,
                      {{"/type", 0, 0, 0}}},
        ParameterCase{"an untyped exploded value is an array of the repeated values",
                      "/p",
                      R"({"name": "n", "in": "query", "schema": {"minimum": 1, "items": {"enum": [5]}}})",
                      L::query,
                      "n",
                      "/p?n=5",
                      {},
                      1,
                      {{"/minimum", 0, 0, 1}, hit("/items/enum/0")}},
        ParameterCase{"exploded array from repeated names",
                      "/p",
                      R"({"name": "id", "in": "query",
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1, 2]]}})",
                      L::query,
                      "id",
                      "/p?id=1&id=2",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"array not exploded takes the first value",
                      "/p",
                      R"({"name": "id", "in": "query", "explode": false,
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1]]}})",
                      L::query,
                      "id",
                      "/p?id=1&id=2",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"comma-separated array",
                      "/p",
                      R"({"name": "id", "in": "query", "explode": false,
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1, 2]]}})",
                      L::query,
                      "id",
                      "/p?id=1,2",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"spaceDelimited array",
                      "/p",
                      R"({"name": "id", "in": "query", "style": "spaceDelimited",
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1, 2]]}})",
                      L::query,
                      "id",
                      "/p?id=1%202",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"pipeDelimited array",
                      "/p",
                      R"({"name": "id", "in": "query", "style": "pipeDelimited",
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1, 2]]}})",
                      L::query,
                      "id",
                      "/p?id=1|2",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"exploded array from dotted indices",
                      "/p",
                      R"({"name": "id", "in": "query",
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[7, 8]]}})",
                      L::query,
                      "id",
                      "/p?id.1=8&id.0=7",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"exploded object from dotted names",
                      "/p",
                      R"({"name": "filter", "in": "query",
                          "schema": {"type": "object", "enum": [{"a": 5, "b": "x"}]}})",
                      L::query,
                      "filter",
                      "/p?filter.a=5&filter.b=x",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"exploded object reads its property names first",
                      "/p",
                      R"({"name": "filter", "in": "query",
                          "schema": {"type": "object", "properties": {"a": {"type": "integer"}, "b": {"type": "string"}},
                                     "enum": [{"a": 5, "b": "x"}, {"a": 9}]}})",
                      L::query,
                      "filter",
                      "/p?a=5&b=x&filter.a=9",
                      {},
                      1,
                      {hit("/enum/0"), {"/enum/1", 0, 0, 0}}},
        ParameterCase{"exploded object falls back to dotted names",
                      "/p",
                      R"({"name": "filter", "in": "query",
                          "schema": {"type": "object", "properties": {"a": {"type": "integer"}, "b": {"type": "string"}},
                                     "enum": [{"a": 5, "b": "x"}, {"a": 9}]}})",
                      L::query,
                      "filter",
                      "/p?filter.a=9",
                      {},
                      1,
                      {{"/enum/0", 0, 0, 0}, hit("/enum/1")}},
        ParameterCase{
            "exploded object with nothing sent",
            "/p",
            R"({"name": "filter", "in": "query", "schema": {"type": "object", "properties": {"a": {}}}})",
            L::query,
            "filter",
            "/p?b=1",
            {},
            0,
            {}},
        ParameterCase{"object not exploded",
                      "/p",
                      R"({"name": "c", "in": "query", "explode": false,
                          "schema": {"type": "object", "enum": [{"R": "100", "G": "200"}]}})",
                      L::query,
                      "c",
                      "/p?c=R,100,G,200",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"deepObject",
                      "/p",
                      R"({"name": "f", "in": "query", "style": "deepObject",
                          "schema": {"type": "object", "properties": {"x": {"type": "integer"}, "y": {"type": "integer"}},
                                     "enum": [{"x": [1, 2], "y": 3}]}})",
                      L::query,
                      "f",
                      "/p?f[x]=1&f[x]=2&f[y]=3",
                      {},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"deepObject without bracketed names",
                      "/p",
                      R"({"name": "f", "in": "query", "style": "deepObject", "schema": {"type": "object"}})",
                      L::query,
                      "f",
                      "/p?f=1&f[]=2",
                      {},
                      0,
                      {}}));

// Header names match in any case, but values keep their spaces, so " 5" fails "/type", and "1,2"
// splits into an array. For an untyped schema the single value "5" yields five outcomes on
// "/minimum", two valid and three not applicable, while presence rises once. Cookies are split on
// ";", trimmed and matched by exact name, the first winning, so in "a=1; b = 2 ;b=3" b is 2. "B=2;
// =3; b" holds no pair named b. A cookie array is split on commas only when explode is false.
INSTANTIATE_TEST_SUITE_P(
    HeaderAndCookie, OpenApiParameterTest,
    ::testing::Values(
        ParameterCase{"header names match in any case",
                      "/p",
                      R"({"name": "X-Rate", "in": "header", "schema": {"type": "integer"}})",
                      L::header,
                      "X-Rate",
                      "/p",
                      {{"x-rate", "5"}},
                      1,
                      {hit("/type")}},
        ParameterCase{"header values are not trimmed",
                      "/p",
                      R"({"name": "X-Rate", "in": "header", "schema": {"type": "integer"}})",
                      L::header,
                      "X-Rate",
                      "/p",
                      {{"X-Rate", " 5"}},
                      1,
                      {{"/type", 0, 1, 0}}},
        ParameterCase{"header array",
                      "/p",
                      R"({"name": "X-Ids", "in": "header", "explode": true,
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1, 2]]}})",
                      L::header,
                      "X-Ids",
                      "/p",
                      {{"X-Ids", "1,2"}},
                      1,
                      {hit("/enum/0")}},
        ParameterCase{"every kind of an untyped schema is traced, the record counted once",
                      "/p",
                      R"({"name": "X-N", "in": "header", "schema": {"minimum": 1}})",
                      L::header,
                      "X-N",
                      "/p",
                      {{"X-N", "5"}},
                      1,
                      {{"/minimum", 2, 0, 3}}},
        ParameterCase{"absent header",
                      "/p",
                      R"({"name": "X-Rate", "in": "header", "schema": {"type": "integer"}})",
                      L::header,
                      "X-Rate",
                      "/p",
                      {{"X-Other", "5"}},
                      0,
                      {}},
        ParameterCase{"first matching cookie, trimmed",
                      "/p",
                      R"({"name": "b", "in": "cookie", "schema": {"type": "integer", "enum": [2, 3]}})",
                      L::cookie,
                      "b",
                      "/p",
                      {{"Cookie", "a=1; b = 2 ;b=3"}},
                      1,
                      {hit("/enum/0"), {"/enum/1", 0, 0, 0}}},
        ParameterCase{"cookie names are case-sensitive",
                      "/p",
                      R"({"name": "b", "in": "cookie", "schema": {"type": "integer"}})",
                      L::cookie,
                      "b",
                      "/p",
                      {{"Cookie", "B=2; =3; b"}},
                      0,
                      {}},
        ParameterCase{
            "exploded cookie array stays one text",
            "/p",
            R"({"name": "b", "in": "cookie", "schema": {"type": "array", "items": {"type": "integer"}}})",
            L::cookie,
            "b",
            "/p",
            {{"Cookie", "b=1,2"}},
            1,
            {{"/type", 0, 1, 0}}},
        ParameterCase{"cookie array not exploded",
                      "/p",
                      R"({"name": "b", "in": "cookie", "explode": false,
                          "schema": {"type": "array", "items": {"type": "integer"}, "enum": [[1, 2]]}})",
                      L::cookie,
                      "b",
                      "/p",
                      {{"Cookie", "b=1,2"}},
                      1,
                      {hit("/enum/0")}}));

// One requestBody content map, one POST, and the expected presence and counters of the body record
// named by media_type.
struct BodyCase {
  std::string label;
  std::string content;     // the requestBody "content" map
  std::string media_type;  // the record looked at
  // Sent as the Content-Type header when set; nullopt sends no such header.
  std::optional<std::string> content_type;
  std::optional<std::string> body;
  std::uint64_t presence;
  std::vector<Counts> counts;
};

class OpenApiBodyTest : public ::testing::TestWithParam<BodyCase> {};

// Each case builds its own Api and looks the record up under the default path "/p".
TEST_P(OpenApiBodyTest, DecodesByMediaType) {
  const BodyCase& c = GetParam();
  Api api(one_body(c.content));
  Headers headers;
  // The header is added only when the case gives one, which is how the "no Content-Type" case is
  // sent.
  if (c.content_type) headers.emplace_back("Content-Type", *c.content_type);
  api.send("POST", "http://h/p", headers, c.body);
  const Parameter& record = api.record(L::body, c.media_type);
  EXPECT_EQ(record.keywords.presence_count, c.presence) << c.label;
  expect_counts(record, c.counts, c.label);
}

namespace {

// A JSON body with one integer property a, shared by the cases that vary only the header or the
// body.
constexpr const char* kJsonObject =
    R"({"application/json": {"schema": {"type": "object", "properties": {"a": {"type": "integer"}}}}})";

// Two parts with boundary B: field a holds "5", which passes an integer type, and field b holds
// "x", which fails one. It ends with the closing "--B--" line.
std::string multipart_body() {
  return "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n5\r\n"
         "--B\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\nx\r\n--B--\r\n";
}

}  // namespace

// The record is chosen by the Content-Type's media type, compared without regard to case and
// parameters. No Content-Type, no body, an unparsable Content-Type or another type counts nothing,
// and wildcard keys are never chosen. A chosen body that cannot be decoded (bad JSON, multipart
// without boundary, broken XML, image/png) is still present with untouched counters. Form fields
// skip the empty pair and decode "%20x+y" to " x y". "hello" exceeds maxLength 3 while "abc" does
// not. XML properties come from the root element's children.
INSTANTIATE_TEST_SUITE_P(
    Bodies, OpenApiBodyTest,
    ::testing::Values(
        BodyCase{"JSON with parameters",
                 kJsonObject,
                 "application/json",
                 "Application/JSON; charset=utf-8",
                 R"({"a": 1})",
                 1,
                 {hit("/properties/a/type"), hit("/type")}},
        BodyCase{"JSON that does not parse is present, not traced",
                 kJsonObject,
                 "application/json",
                 "application/json",
                 "{",
                 1,
                 {{"/type", 0, 0, 0}, {"/properties/a/type", 0, 0, 0}}},
        BodyCase{"no Content-Type", kJsonObject, "application/json", std::nullopt, R"({"a": 1})", 0, {}},
        BodyCase{"no body", kJsonObject, "application/json", "application/json", std::nullopt, 0, {}},
        BodyCase{"another media type", kJsonObject, "application/json", "text/plain", "x", 0, {}},
        BodyCase{"a Content-Type that does not parse",
                 kJsonObject,
                 "application/json",
                 "application/json;;x",
                 "{}",
                 0,
                 {}},
        BodyCase{
            "wildcard records never match",
            R"({"application/*": {"schema": {"type": "object"}}, "*/*": {"schema": {"type": "object"}}})",
            "application/*",
            "application/json",
            "{}",
            0,
            {}},
        BodyCase{"form fields typed by their properties",
                 R"({"application/x-www-form-urlencoded": {"schema": {"type": "object", "properties": {
                      "a": {"type": "integer"}, "b": {"type": "string", "enum": [" x y"]}}}}})",
                 "application/x-www-form-urlencoded",
                 "application/x-www-form-urlencoded",
                 "a=1&&b=%20x+y",
                 1,
                 {hit("/properties/a/type"), hit("/properties/b/enum/0")}},
        BodyCase{"form field with an encoding",
                 R"({"application/x-www-form-urlencoded": {
                      "schema": {"type": "object", "properties": {"ids": {"type": "array", "items": {"type": "integer"},
                                                                          "enum": [[1, 2]]}}},
                      "encoding": {"ids": {"style": "pipeDelimited"}}}})",
                 "application/x-www-form-urlencoded",
                 "application/x-www-form-urlencoded",
                 "ids=1|2",
                 1,
                 {hit("/properties/ids/enum/0")}},
        BodyCase{"multipart fields",
                 R"({"multipart/form-data": {"schema": {"type": "object", "properties": {
                      "a": {"type": "integer"}, "b": {"type": "integer"}}}}})",
                 "multipart/form-data",
                 "multipart/form-data; boundary=B",
                 multipart_body(),
                 1,
                 {hit("/properties/a/type"), {"/properties/b/type", 0, 1, 0}}},
        BodyCase{
            "multipart without boundary",
            R"({"multipart/form-data": {"schema": {"type": "object", "properties": {"a": {"type": "integer"}}}}})",
            "multipart/form-data",
            "multipart/form-data",
            multipart_body(),
            1,
            {{"/properties/a/type", 0, 0, 0}}},
        BodyCase{"multipart upload as one binary string",
                 R"({"multipart/mixed": {"schema": {"type": "string", "format": "binary"}}})",
                 "multipart/mixed",
                 "multipart/mixed",
                 "\xFF raw",
                 1,
                 {hit("")}},
        BodyCase{"plain text",
                 R"({"text/plain": {"schema": {"type": "string", "maxLength": 3}}})",
                 "text/plain",
                 "text/plain; charset=utf-8",
                 "hello",
                 1,
                 {{"/maxLength", 0, 1, 0}}},
        BodyCase{"octet stream as text",
                 R"({"application/octet-stream": {"schema": {"type": "string", "maxLength": 3}}})",
                 "application/octet-stream",
                 "application/octet-stream",
                 "abc",
                 1,
                 {hit("/maxLength")}},
        BodyCase{
            "XML",
            R"({"application/xml": {"schema": {"type": "object", "properties": {"b": {"type": "integer"}}}}})",
            "application/xml",
            "application/xml",
            "<a><b>5</b></a>",
            1,
            {hit("/properties/b/type")}},
        BodyCase{"XML that does not parse",
                 R"({"text/xml": {"schema": {"type": "object", "properties": {"b": {"type": "integer"}}}}})",
                 "text/xml",
                 "text/xml",
                 "<a><b>5</a>",
                 1,
                 {{"/properties/b/type", 0, 0, 0}}},
        BodyCase{"a media type that cannot be decoded",
                 R"({"image/png": {"schema": {"type": "string"}}})",
                 "image/png",
                 "image/png",
                 "\x89PNG",
                 1,
                 {{"", 0, 0, 0}}}));

// One query record is followed through six requests with rising timestamps. The reference is taken
// before any send and read after each one, so it must keep pointing into the live state.
TEST(OpenApiCountingTest, PresenceAndCoverageFollowTheInteractions) {
  Api api(
      one_parameter("/p", R"({"name": "n", "in": "query", "schema": {"type": "integer", "minimum": 1}})"));
  const Parameter& record = api.record(L::query, "n");
  struct Step {
    const char* url;
    double timestamp;
    std::uint64_t presence;
    bool all_covered;
  };
  // Presence rises only on requests routed to /p that carry n, which is why steps two and three
  // leave it at 1.
  const std::vector<Step> steps = {
      {"http://h/p?n=5", 1.0, 1, false},     {"http://h/p", 2.0, 1, false},  // absent: nothing changes
      {"http://h/q?n=0", 3.0, 1, false},                                     // unrouted
      {"http://h/p?n=0&n=x", 4.0, 2, false},  // minimum fails; only the first value counts
      {"http://h/p?n=x", 5.0, 3, true},       // the type fails: every keyword has seen both outcomes
      {"http://h/p?n=7", 6.0, 4, true},
  };
  for (const Step& step : steps) {
    api.send("GET", step.url, {}, std::nullopt, step.timestamp);
    EXPECT_EQ(record.keywords.presence_count, step.presence) << step.url;
    EXPECT_EQ(record.keywords.all_covered, step.all_covered) << step.url;
  }
  // The step-six request leaves all_covered_at at 5.0, the time all keywords first became covered.
  EXPECT_EQ(record.keywords.all_covered_at, 5.0);
  // The traced values were 5, 0, x and 7. "/type" is valid for 5, 0 and 7 and invalid for x.
  // "/minimum" is valid for 5 and 7, invalid for 0 and not applicable for x.
  expect_counts(record, {{"/type", 3, 1, 0}, {"/minimum", 2, 1, 1}}, "after all steps");
  // Each covered_at is the timestamp of the step that gave the keyword its first invalid outcome
  // after a valid one: 4.0 for minimum from the value 0, and 5.0 for type from x.
  EXPECT_EQ(record.keywords.at("/minimum").covered_at, 4.0);
  EXPECT_EQ(record.keywords.at("/type").covered_at, 5.0);
}

// The document has only a GET at /p, so a POST there matches no operation and n stays at zero.
TEST(OpenApiCountingTest, UndocumentedMethodsCountNothing) {
  Api api(one_parameter("/p", R"({"name": "n", "in": "query", "schema": {"type": "integer"}})"));
  api.send("POST", "http://h/p?n=5");
  EXPECT_EQ(api.record(L::query, "n").keywords.presence_count, 0u);
}

TEST(OpenApiCountingTest, EveryRecordOfTheOperationIsTracedInOneInteraction) {
  Api api(R"({"openapi": "3.0.3", "paths": {"/p/{id}": {"post": {
      "parameters": [{"name": "id", "in": "path", "schema": {"type": "integer"}},
                     {"name": "q", "in": "query", "schema": {"type": "integer"}},
                     {"name": "f", "in": "query", "style": "deepObject", "schema": {"type": "object"}},
                     {"name": "X-H", "in": "header", "schema": {"type": "string"}}],
      "requestBody": {"content": {"application/json": {"schema": {"type": "integer"}},
                                  "text/plain": {"schema": {"type": "string"}}}}}}}})");
  // One request carries the path id 5, query q, the deepObject key f[a], header X-H and a JSON
  // body "3", so a single interaction reaches every parameter location and one body record.
  api.send("POST", "http://h/p/5?q=1&f[a]=1", {{"X-H", "v"}, {"Content-Type", "application/json"}}, "3");
  for (auto [location, name] : std::vector<std::pair<L, std::string>>{{L::path, "id"},
                                                                      {L::query, "q"},
                                                                      {L::query, "f"},
                                                                      {L::header, "X-H"},
                                                                      {L::body, "application/json"}}) {
    // The loop checks each of these records separately, so any location that was skipped shows up
    // by name.
    EXPECT_EQ(api.record(location, name, "/p/{id}").keywords.presence_count, 1u) << name;
  }
  // The Content-Type chooses application/json, so the operation's text/plain record stays at zero
  // in the same interaction.
  EXPECT_EQ(api.record(L::body, "text/plain", "/p/{id}").keywords.presence_count, 0u);
}
