// Hostile requests: deep, huge, malformed or ill-encoded values must be absorbed without a crash,
// with the record counted (or not) as for any other value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parameter_tracing_fixture.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::testing;

namespace {

using L = ParameterLocation;

// One POST operation whose path, query, header and cookie parameters and five body media types
// give each hostile case its own decoder. Every record lives under the template key "/p/{id}",
// which is what the tests pass to record.
constexpr const char* kDocument = R"({"openapi": "3.0.3", "paths": {"/p/{id}": {"post": {
    "parameters": [
      {"name": "id", "in": "path", "schema": {"type": "array", "items": {"type": "integer"}}},
      {"name": "n", "in": "query", "schema": {"type": "number", "maximum": 10, "multipleOf": 0.01}},
      {"name": "filter", "in": "query", "schema": {"type": "object", "properties": {
        "a": {"type": "object", "properties": {"a": {"type": "object"}}}}}},
      {"name": "d", "in": "query", "style": "deepObject", "schema": {"type": "object"}},
      {"name": "X-H", "in": "header", "schema": {"type": "object"}},
      {"name": "c", "in": "cookie", "explode": false, "schema": {"type": "array"}}],
    "requestBody": {"content": {
      "application/json": {"schema": {"type": "array", "items": {"type": "number", "minimum": 0}}},
      "application/x-www-form-urlencoded": {"schema": {"type": "object"}},
      "multipart/form-data": {"schema": {"type": "object", "properties": {"a": {"type": "integer"}}}},
      "application/xml": {"schema": {"type": "object"}},
      "text/plain": {"schema": {"type": "string", "pattern": "^a+$"}}}}}}}})";

// Concatenates piece the given number of times, e.g. repeat("a.", 3) is "a.a.a."; reserve sizes
// the string once, so the large inputs below are built without regrowth.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// One oversized or malformed request and the single record it targets; other records of the
// operation may be counted too but are not checked.
struct HostileCase {
  std::string label;
  std::string url_tail;  // after "http://h/p/"
  Headers headers;
  std::optional<std::string> body;
  // The record expected to be counted present once (its location and name).
  ParameterLocation location;
  // For body cases the name is the media type key under requestBody content.
  std::string name;
};

}  // namespace

class HostileRequestTest : public ::testing::TestWithParam<HostileCase> {};

// A fresh Api per case keeps counts from other cases out. Exactly one presence means the request
// was routed to the operation and the value was counted once, whether or not it decoded.
TEST_P(HostileRequestTest, IsAbsorbed) {
  const HostileCase& c = GetParam();
  Api api(kDocument);
  api.send("POST", "http://h/p/" + c.url_tail, c.headers, c.body);
  EXPECT_EQ(api.record(c.location, c.name, "/p/{id}").keywords.presence_count, 1u) << c.label;
}

// Sizes are chosen to stress decoders: the path case sends 5000 nines, a comma, 20000 "1," pieces
// and a final "x" as the one value of id; the dotted case nests "filter" through 50000 names while
// its schema is two levels deep; the deepObject case repeats d[k] 20000 times, then sends one key
// opening 1000 brackets. The multipart cases drop the closing boundary, put forty extra headers in
// one part, or send 5000 empty parts.
INSTANTIATE_TEST_SUITE_P(
    Requests, HostileRequestTest,
    ::testing::Values(
        HostileCase{"deeply nested JSON body",
                    "1",
                    {{"Content-Type", "application/json"}},
                    repeat("[", 100000) + repeat("]", 100000),
                    L::body,
                    "application/json"},
        HostileCase{
            "huge JSON numbers",
            "1",
            {{"Content-Type", "application/json"}},
            "[1e999999999, -1e-999999999, " + repeat("9", 100000) + ", 0." + repeat("0", 50000) + "1]",
            L::body,
            "application/json"},
        HostileCase{"JSON text that is not UTF-8",
                    "1",
                    {{"Content-Type", "application/json"}},
                    "[\"\xFF\xC0\x80\"]",
                    L::body,
                    "application/json"},
        HostileCase{"a long integer list in the path",
                    repeat("9", 5000) + "," + repeat("1,", 20000) + "x",
                    {},
                    std::nullopt,
                    L::path,
                    "id"},
        HostileCase{"huge query numbers",
                    "1?n=" + repeat("9", 100000) + "e99999999999999",
                    {},
                    std::nullopt,
                    L::query,
                    "n"},
        HostileCase{"query text that is not UTF-8", "1?n=%FF%FE%C0", {}, std::nullopt, L::query, "n"},
        HostileCase{"deep dotted names",
                    "1?filter." + repeat("a.", 50000) + "a=1",
                    {},
                    std::nullopt,
                    L::query,
                    "filter"},
        HostileCase{"many deepObject keys",
                    "1?" + repeat("d[k]=1&", 20000) + "d[" + repeat("[", 1000) + "]=2",
                    {},
                    std::nullopt,
                    L::query,
                    "d"},
        HostileCase{"header bytes that are not UTF-8",
                    "1",
                    {{"X-H", "a=\xFF,\xC0=\x80"}},
                    std::nullopt,
                    L::header,
                    "X-H"},
        HostileCase{"cookie bytes that are not UTF-8",
                    "1",
                    {{"Cookie",
                      "\xFF=1; c=\xE2\x80\xA8"
                      "1,\xFF \xE3\x80\x80"}},
                    std::nullopt,
                    L::cookie,
                    "c"},
        HostileCase{"form body that is not UTF-8",
                    "1",
                    {{"Content-Type", "application/x-www-form-urlencoded"}},
                    "%FF=%&&=\xFF&a=%%%" + repeat("&x=1", 10000),
                    L::body,
                    "application/x-www-form-urlencoded"},
        HostileCase{"truncated multipart",
                    "1",
                    {{"Content-Type", "multipart/form-data; boundary=B"}},
                    "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n5",
                    L::body,
                    "multipart/form-data"},
        HostileCase{"multipart with too many headers",
                    "1",
                    {{"Content-Type", "multipart/form-data; boundary=B"}},
                    "--B\r\n" + repeat("X-A: 1\r\n", 40) +
                        "Content-Disposition: form-data; name=\"a\"\r\n\r\n5\r\n--B--",
                    L::body,
                    "multipart/form-data"},
        HostileCase{
            "multipart of many empty parts",
            "1",
            {{"Content-Type", "multipart/form-data; boundary=B"}},
            repeat("--B\r\nContent-Disposition: form-data; name=\"\xFF\"\r\n\r\n\r\n", 5000) + "--B--",
            L::body,
            "multipart/form-data"},
        HostileCase{"deeply nested XML",
                    "1",
                    {{"Content-Type", "application/xml"}},
                    repeat("<a>", 100000) + repeat("</a>", 100000),
                    L::body,
                    "application/xml"},
        HostileCase{"XML that is not UTF-8",
                    "1",
                    {{"Content-Type", "application/xml"}},
                    "<a>\xFF</a>",
                    L::body,
                    "application/xml"},
        HostileCase{"text that is not UTF-8",
                    "1",
                    {{"Content-Type", "text/plain"}},
                    "aa\xFF\xFE",
                    L::body,
                    "text/plain"}));

// The path "%G1,%,%2" splits on commas into three items, none a complete percent escape. They are
// kept as written instead of failing the whole value, so the record still counts once.
TEST(HostilePathTest, MalformedEscapesStayText) {
  Api api(kDocument);
  api.send("POST", "http://h/p/%G1,%,%2");
  const Parameter& record = api.record(L::path, "id", "/p/{id}");
  EXPECT_EQ(record.keywords.presence_count, 1u);
  // Three items, none an integer.
  EXPECT_EQ(record.keywords.at("/items/type").invalid, 3u);
}
