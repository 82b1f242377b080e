/*
 * Checks record_dravelkin_batch, which records a batch of exchanges against one operation named by
 * method and path template in a CoverageState. It returns one CoverageLine,
 * "veldmark|kind|METHOD|path|location|name|pointer" with a HitKind, for each counter that rose.
 * Exchange and Reply describe requests and recorded responses, which make turns into Interactions;
 * render and counters flatten lines and whole models into strings for comparison. When the state
 * is loaded with buffering, each batch exchange is also appended to buffer.pending, tagged with
 * the named path, and the applied cursor moves past it so apply_pending_interactions does not
 * trace it twice; replaying those entries in another state gives the same counters.
 * collect_keyword_hits is also tested alone against counter snapshots, and oversized or malformed
 * input is fed through.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "core/load/model_loader.h"
#include "core/method_table.h"
#include "core/trace/dravelkin_batch.h"
#include "core/trace/state.h"
#include "http/headers.h"
#include "http/request.h"
#include "json/reader.h"

using namespace vt;
using namespace vt::core;

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// A recorded response: the status defaults to 200, content_type becomes a Content-Type header when
// set, and the body may be absent.
struct Reply {
  std::uint16_t status = 200;
  std::optional<std::string> content_type;
  std::optional<std::string> body;
};

// One exchange to feed a batch. The method defaults to GET and the timestamp to 1.0, and no reply
// means the interaction has no response.
struct Exchange {
  std::string url;
  std::string method = "GET";
  Headers headers;
  std::optional<std::string> body;
  std::optional<Reply> reply;
  double timestamp = 1.0;
};

// Parses the document, builds the coverage model from it and wraps it in a new state. A parse
// failure is recorded as a test failure and a default json::Value is used, so the test goes on and
// later assertions report the problem. The same document value is also passed in the options.
CoverageState load(const std::string& document_text, bool buffering = false) {
  auto document = json::parse_json_text(document_text);
  EXPECT_TRUE(document.ok()) << document_text;
  json::Value value = document.ok() ? std::move(document).value() : json::Value();
  return new_coverage_state(build_coverage_model(value, std::nullopt, std::nullopt), buffering,
                            CoverageOptions{std::nullopt, std::nullopt, value});
}

// Builds a request from the method name, URL, headers and body, and a bad URL fails the
// expectation. The response is filled in only when a reply is given.
Interaction make(const Exchange& exchange) {
  http::HeaderMap headers;
  for (const auto& [name, value] : exchange.headers)
    http::insert_header(headers, http::HeaderKey::unicode(name), value);
  auto request = http::new_request(http::parse_method_name(exchange.method), exchange.url, std::move(headers),
                                   exchange.body);
  EXPECT_TRUE(request.ok()) << exchange.url;
  Interaction interaction{std::move(request).value(), std::nullopt, exchange.timestamp};
  if (exchange.reply) {
    RecordedResponse response;
    response.status = exchange.reply->status;
    response.body = exchange.reply->body;
    if (exchange.reply->content_type) {
      http::insert_header(response.headers, http::HeaderKey::unicode("Content-Type"),
                          *exchange.reply->content_type);
    }
    interaction.response = std::move(response);
  }
  return interaction;
}

std::vector<Interaction> make_all(const std::vector<Exchange>& exchanges) {
  std::vector<Interaction> out;
  for (const Exchange& exchange : exchanges) out.push_back(make(exchange));
  return out;
}

// "text #kind", one per line, so a failure shows the whole answer.
std::vector<std::string> render(const std::vector<CoverageLine>& lines) {
  std::vector<std::string> out;
  for (const CoverageLine& line : lines) {
    out.push_back(line.text + " #" + std::to_string(static_cast<int>(line.kind)));
  }
  return out;
}

// True when some line has both this text and this kind.
bool has_line(const std::vector<CoverageLine>& lines, const std::string& text, HitKind kind) {
  for (const CoverageLine& line : lines) {
    if (line.text == text && line.kind == kind) return true;
  }
  return false;
}

// Looks up the registered path template, then the operation for the method; returns null when the
// path is not registered.
const Operation* find_operation(const CoverageState& state, std::string_view path, http::Method method) {
  const PathItem* item = state.model.find_path(path);
  return item == nullptr ? nullptr : operation_for_method(item->methods, method);
}

// Sums hits over every operation, walking each path's methods with next_method_operation, which
// advances position until it returns nothing.
std::uint64_t total_hits(const CoverageState& state) {
  std::uint64_t total = 0;
  for (const PathItem& item : state.model.paths) {
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) total += entry->second->hits;
  }
  return total;
}

// Every counter the model holds, in a fixed order, to compare two models fed the same exchanges.
std::vector<std::string> counters(const CoverageState& state) {
  std::vector<std::string> out;
  // Each map contributes its presence count and one valid/invalid/not_applicable triple per entry,
  // prefixed with where it lives.
  auto add_map = [&](const std::string& where, const jcover::KeywordMap& map) {
    out.push_back(where + " presence " + std::to_string(map.presence_count));
    for (const auto& [key, entry] : map) {
      out.push_back(where + std::string(key) + " " + std::to_string(entry.valid) + "/" +
                    std::to_string(entry.invalid) + "/" + std::to_string(entry.not_applicable));
    }
  };
  for (const PathItem& item : state.model.paths) {
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) {
      const Operation& operation = *entry->second;
      std::string where = item.path + " " + std::string(http::method_name(entry->first)) + " ";
      out.push_back(where + "hits " + std::to_string(operation.hits) + " first " +
                    std::to_string(operation.first_hit));
      for (const Parameter& parameter : operation.parameters)
        add_map(where + parameter.name, parameter.keywords);
      for (const ResponseEntry& response : operation.response_coverage.responses) {
        out.push_back(where + status_pattern_text(response.pattern) + " count " +
                      std::to_string(response.count));
        for (const ContentCoverage& content : response.bodies)
          add_map(where + content.media_type, content.keywords);
      }
    }
  }
  // Sorted, so two models compare equal when they hold the same counters, whatever order paths and
  // maps were built in.
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lines for parameters, request bodies and response bodies.

struct LineCase {
  std::string name;
  std::string document;
  std::string method;
  std::string path;
  // Recorded against the case's method and path, not their own.
  std::vector<Exchange> exchanges;
  std::vector<std::string> expected;  // every line, in order
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class LineTest : public ::testing::TestWithParam<LineCase> {};

// The document must load without build errors; the batch's lines are then compared in full and in
// order.
TEST_P(LineTest, ReportsEveryCounterThatRose) {
  const LineCase& c = GetParam();
  CoverageState state = load(c.document);
  ASSERT_TRUE(state.model.build_errors.empty()) << c.name;
  auto lines =
      record_dravelkin_batch(state, http::parse_method_name(c.method), c.path, make_all(c.exchanges));
  EXPECT_EQ(render(lines), c.expected) << c.name;
}

// petId is a required string path parameter and limit an integer query parameter with maximum 100,
// so limit=500 breaks /maximum.
const char* kPetsDocument = R"({"openapi": "3.0.0", "paths": {"/pets/{petId}": {"get": {"parameters": [
    {"name": "petId", "in": "path", "required": true, "schema": {"type": "string"}},
    {"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 100}}]}}}})";

// Three response entries: 2XX with a JSON object needing id, 404 with a JSON string, and default
// with both an XML and a JSON body.
const char* kResponsesDocument = R"({"openapi": "3.0.0", "paths": {"/r": {"get": {"responses": {
    "2XX": {"description": "", "content": {"application/json": {"schema": {"type": "object", "required": ["id"]}}}},
    "404": {"description": "", "content": {"application/json": {"schema": {"type": "string"}}}},
    "default": {"description": "", "content": {"application/xml": {"schema": {"type": "string"}},
                                               "application/json": {"schema": {"type": "integer"}}}}}}}}})";

// Lines come exchange by exchange, parameters in declared order, and within one parameter by
// pointer, with the root pointer "" first. #0 is valid, #1 invalid and #2 not applicable, one line
// per counter that rose. A 201 with a charset matches 2XX by media type essence, and {} lacks id;
// a 500 falls to default, where 7 is an integer. Undocumented media types, missing or malformed
// bodies and no reply give nothing. The exchange's own method and URL are ignored, and "|" inside
// fields is not escaped. Cases are named by index because gtest names allow only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Batches, LineTest,
    ::testing::Values(
        LineCase{"the same keyword reported valid, then invalid",
                 kPetsDocument,
                 "GET",
                 "/pets/{petId}",
                 {{"http://h/pets/1?limit=5"}, {"http://h/pets/2?limit=500"}},
                 {"veldmark|schema|GET|/pets/{petId}|path|petId| #0",
                  "veldmark|schema|GET|/pets/{petId}|path|petId|/type #0",
                  "veldmark|schema|GET|/pets/{petId}|query|limit| #0",
                  "veldmark|schema|GET|/pets/{petId}|query|limit|/maximum #0",
                  "veldmark|schema|GET|/pets/{petId}|query|limit|/type #0",
                  "veldmark|schema|GET|/pets/{petId}|path|petId| #0",
                  "veldmark|schema|GET|/pets/{petId}|path|petId|/type #0",
                  "veldmark|schema|GET|/pets/{petId}|query|limit| #1",
                  "veldmark|schema|GET|/pets/{petId}|query|limit|/maximum #1",
                  "veldmark|schema|GET|/pets/{petId}|query|limit|/type #0"}},
        LineCase{"a parameter absent from the exchange gives no line",
                 kPetsDocument,
                 "GET",
                 "/pets/{petId}",
                 {{"http://h/pets/1"}},
                 {"veldmark|schema|GET|/pets/{petId}|path|petId| #0",
                  "veldmark|schema|GET|/pets/{petId}|path|petId|/type #0"}},
        LineCase{"one entry both valid and not applicable in one exchange: kinds 0 then 2",
                 R"({"openapi": "3.1.0", "paths": {"/a": {"get": {"parameters": [
                     {"name": "t", "in": "query", "schema": {"type": ["integer", "string"], "maximum": 100}}]}}}})",
                 "GET",
                 "/a",
                 {{"http://h/a?t=5"}},
                 {"veldmark|schema|GET|/a|query|t| #0", "veldmark|schema|GET|/a|query|t|/maximum #0",
                  "veldmark|schema|GET|/a|query|t|/maximum #2", "veldmark|schema|GET|/a|query|t|/type #0",
                  "veldmark|schema|GET|/a|query|t|/type/0 #0", "veldmark|schema|GET|/a|query|t|/type/0 #1",
                  "veldmark|schema|GET|/a|query|t|/type/1 #0", "veldmark|schema|GET|/a|query|t|/type/1 #1"}},
        LineCase{
            "deepObject pairs reach their parameter",
            R"({"openapi": "3.0.0", "paths": {"/a": {"get": {"parameters": [{"name": "filter", "in": "query",
                     "style": "deepObject", "explode": true,
                     "schema": {"type": "object", "properties": {"size": {"type": "integer"}}}}]}}}})",
            "GET",
            "/a",
            {{"http://h/a?filter[size]=x"}},
            {"veldmark|schema|GET|/a|query|filter| #1", "veldmark|schema|GET|/a|query|filter|/properties #1",
             "veldmark|schema|GET|/a|query|filter|/properties/size #1",
             "veldmark|schema|GET|/a|query|filter|/properties/size/type #1",
             "veldmark|schema|GET|/a|query|filter|/type #0"}},
        LineCase{
            "header and cookie parameters carry their location words",
            R"({"openapi": "3.0.0", "paths": {"/a": {"delete": {"parameters": [
                     {"name": "X-Id", "in": "header", "schema": {"type": "integer"}},
                     {"name": "sid", "in": "cookie", "schema": {"type": "string", "maxLength": 3}}]}}}})",
            "DELETE",
            "/a",
            {{"http://h/a", "DELETE", {{"X-Id", "12"}, {"Cookie", "sid=abcd"}}}},
            {"veldmark|schema|DELETE|/a|header|X-Id| #0", "veldmark|schema|DELETE|/a|header|X-Id|/type #0",
             "veldmark|schema|DELETE|/a|cookie|sid| #1", "veldmark|schema|DELETE|/a|cookie|sid|/maxLength #1",
             "veldmark|schema|DELETE|/a|cookie|sid|/type #0"}},
        LineCase{
            "an OpenAPI 3 request body is named by its media type",
            R"({"openapi": "3.0.0", "paths": {"/a": {"post": {"requestBody": {"content": {"application/json":
                     {"schema": {"type": "object", "properties": {"n": {"type": "integer"}}}}}}}}}})",
            "POST",
            "/a",
            {{"http://h/a", "POST", {{"Content-Type", "application/json"}}, R"({"n": "x"})"}},
            {"veldmark|schema|POST|/a|body|application/json| #1",
             "veldmark|schema|POST|/a|body|application/json|/properties #1",
             "veldmark|schema|POST|/a|body|application/json|/properties/n #1",
             "veldmark|schema|POST|/a|body|application/json|/properties/n/type #1",
             "veldmark|schema|POST|/a|body|application/json|/type #0"}},
        LineCase{"Swagger 2.0 form fields say form_data; the path keeps the base path",
                 R"({"swagger": "2.0", "basePath": "/api", "paths": {"/f": {"post": {
                     "consumes": ["application/x-www-form-urlencoded"],
                     "parameters": [{"name": "n", "in": "formData", "type": "integer", "minimum": 3}],
                     "responses": {"200": {"description": ""}}}}}})",
                 "POST",
                 "/api/f",
                 {{"http://h/api/f", "POST", {{"Content-Type", "application/x-www-form-urlencoded"}}, "n=2"}},
                 {"veldmark|schema|POST|/api/f|form_data|n| #1",
                  "veldmark|schema|POST|/api/f|form_data|n|/minimum #1",
                  "veldmark|schema|POST|/api/f|form_data|n|/type #0"}},
        LineCase{
            "Swagger 2.0 body parameter",
            R"({"swagger": "2.0", "paths": {"/b": {"put": {
                     "parameters": [{"name": "payload", "in": "body", "schema": {"type": "array", "maxItems": 1}}],
                     "responses": {"200": {"description": ""}}}}}})",
            "PUT",
            "/b",
            {{"http://h/b", "PUT", {{"Content-Type", "application/json"}}, "[1, 2]"}},
            {"veldmark|schema|PUT|/b|body|payload| #1", "veldmark|schema|PUT|/b|body|payload|/maxItems #1",
             "veldmark|schema|PUT|/b|body|payload|/type #0"}},
        LineCase{
            "a documented 2XX response, then the default one, by the body's media type essence",
            kResponsesDocument,
            "GET",
            "/r",
            {{"http://h/r", "GET", {}, std::nullopt, Reply{201, "application/json; charset=utf-8", "{}"}},
             {"http://h/r", "GET", {}, std::nullopt, Reply{500, "application/json", "7"}}},
            {"veldmark|response|GET|/r|2XX|application/json| #1",
             "veldmark|response|GET|/r|2XX|application/json|/required #1",
             "veldmark|response|GET|/r|2XX|application/json|/required/0 #1",
             "veldmark|response|GET|/r|2XX|application/json|/type #0",
             "veldmark|response|GET|/r|default|application/json| #0",
             "veldmark|response|GET|/r|default|application/json|/type #0"}},
        LineCase{"a response body nobody documents, or none at all, gives no line",
                 kResponsesDocument,
                 "GET",
                 "/r",
                 {{"http://h/r", "GET", {}, std::nullopt, Reply{200, "text/plain", "{}"}},
                  {"http://h/r", "GET", {}, std::nullopt, Reply{404, "application/json", std::nullopt}},
                  {"http://h/r", "GET", {}, std::nullopt, Reply{404, "application/json", "{not json"}},
                  {"http://h/r"}},
                 {}},
        LineCase{"the exchange's own method and URL are not checked against the operation",
                 kPetsDocument,
                 "GET",
                 "/pets/{petId}",
                 {{"http://h/elsewhere?limit=7", "POST"}},
                 {"veldmark|schema|GET|/pets/{petId}|query|limit| #0",
                  "veldmark|schema|GET|/pets/{petId}|query|limit|/maximum #0",
                  "veldmark|schema|GET|/pets/{petId}|query|limit|/type #0"}},
        LineCase{"fields are not escaped",
                 R"({"openapi": "3.0.0", "paths": {"/a|b": {"get": {"parameters": [
                     {"name": "x|y", "in": "query", "schema": {"type": "integer"}}]}}}})",
                 "GET",
                 "/a|b",
                 {{"http://h/a%7Cb?x%7Cy=1"}},
                 {"veldmark|schema|GET|/a|b|query|x|y| #0", "veldmark|schema|GET|/a|b|query|x|y|/type #0"}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------------------------------------
// Where the path parameter values come from.

struct PathValueCase {
  std::string path;
  std::string url;
  std::string parameter;
  std::optional<HitKind> type_kind;  // the kind of the parameter's "/type" line; none: no value found
};

void PrintTo(const PathValueCase& c, std::ostream* out) { *out << c.path << " " << c.url; }

class PathValueTest : public ::testing::TestWithParam<PathValueCase> {};

// Each case records one GET exchange against the named template and checks that the operation
// counts one hit. The parameter gets exactly its root and /type lines when a value is found, and
// none otherwise.
TEST_P(PathValueTest, FindsTheValueUnderTheToolsPath) {
  // /pets/{petId} collides with the earlier /pets/{id}; /files/{name}.{ext} is only reachable by
  // the fallback scan; /docs#/d/{d} makes fragments take part in routing.
  CoverageState state = load(R"({"openapi": "3.0.0", "paths": {
      "/pets/{id}": {"get": {}},
      "/pets/{petId}": {"get": {"parameters": [{"name": "petId", "in": "path", "required": true, "schema": {"type": "integer"}}]}},
      "/pets/mine": {"get": {}},
      "/files/{name}.{ext}": {"get": {"parameters": [{"name": "name", "in": "path", "required": true, "schema": {"type": "integer"}}]}},
      "/docs#/d/{d}": {"get": {"parameters": [{"name": "d", "in": "path", "required": true, "schema": {"type": "integer"}}]}},
      "/users/{uid}/": {"get": {"parameters": [{"name": "uid", "in": "path", "required": true, "schema": {"type": "integer"}}]}}}})");
  // The second template duplicates /pets/{id} and is recorded as a conflict, which the first cases
  // rely on.
  ASSERT_TRUE(state.model.conflicts.contains("/pets/{petId}"));
  const PathValueCase& c = GetParam();
  auto lines = record_dravelkin_batch(state, http::Method::get, c.path, make_all({{c.url}}));
  const std::string prefix = "veldmark|schema|GET|" + c.path + "|path|" + c.parameter + "|";
  EXPECT_EQ(find_operation(state, c.path, http::Method::get)->hits, 1u);
  std::size_t own_lines = 0;
  for (const CoverageLine& line : lines) own_lines += line.text.starts_with(prefix) ? 1 : 0;
  // With no value, not even the root line appears, though the hit was still counted.
  if (!c.type_kind) {
    EXPECT_EQ(own_lines, 0u) << ::testing::PrintToString(render(lines));
  } else {
    EXPECT_TRUE(has_line(lines, prefix + "/type", *c.type_kind)) << ::testing::PrintToString(render(lines));
    EXPECT_EQ(own_lines, 2u) << ::testing::PrintToString(render(lines));  // the root and "/type", once
  }
}

// A trailing slash or extra segments after the value still yield it, while /elsewhere yields none.
// For {name}.{ext}, 12 from 12.tar.gz is a valid integer and ab is not, while .gz leaves name
// empty, so no value is found. An encoded %23 still matches the fragment template, and
// /users/{uid}/ finds uid with or without its trailing slash.
INSTANTIATE_TEST_SUITE_P(
    Sources, PathValueTest,
    ::testing::Values(
        // The router answers with the earlier route: its names, read through the renames.
        PathValueCase{"/pets/{petId}", "http://h/pets/7", "petId", HitKind::valid},
        PathValueCase{"/pets/{petId}", "http://h/pets/x", "petId", HitKind::invalid},
        PathValueCase{"/pets/{petId}", "http://h/pets/7/", "petId", HitKind::valid},
        // The router answers with an unrelated path: the tool's template decides.
        PathValueCase{"/pets/{petId}", "http://h/pets/mine", "petId", HitKind::invalid},
        // Values collected before the template stops matching still count.
        PathValueCase{"/pets/{petId}", "http://h/pets/8/extra", "petId", HitKind::valid},
        PathValueCase{"/pets/{petId}", "http://h/elsewhere", "petId", std::nullopt},
        PathValueCase{"/files/{name}.{ext}", "http://h/files/12.tar.gz", "name", HitKind::valid},
        PathValueCase{"/files/{name}.{ext}", "http://h/files/ab.gz", "name", HitKind::invalid},
        PathValueCase{"/files/{name}.{ext}", "http://h/files/.gz", "name", std::nullopt},
        PathValueCase{"/docs#/d/{d}", "http://h/docs#/d/6", "d", HitKind::valid},
        PathValueCase{"/docs#/d/{d}", "http://h/docs%23/d/x", "d", HitKind::invalid},
        // Without the fragment the folded template still finds the value.
        PathValueCase{"/docs#/d/{d}", "http://h/docs/d/5", "d", HitKind::valid},
        PathValueCase{"/users/{uid}/", "http://h/users/3/", "uid", HitKind::valid},
        PathValueCase{"/users/{uid}/", "http://h/users/3", "uid", HitKind::valid}),
    [](const ::testing::TestParamInfo<PathValueCase>& info) { return "case" + std::to_string(info.index); });

// ---------------------------------------------------------------------------------------------
// Operations the batch does not name.

TEST(DravelkinBatch, UnknownOperationsRecordNothingButAreStillBuffered) {
  const std::string document = R"({"swagger": "2.0", "basePath": "/api", "paths": {
      "/pets/{petId}": {"get": {"parameters": [{"name": "petId", "in": "path", "required": true, "type": "integer"}],
                                "responses": {"200": {"description": ""}}}}}})";
  struct Case {
    http::Method method;
    std::string path;
  };
  // Only the exact registered template with a documented method names an operation. All of these
  // match nothing: the template without the base path, a concrete URL path, a trailing slash,
  // other letter case, POST, none, an out-of-range method value and an empty path.
  const std::vector<Case> cases = {
      {http::Method::get, "/pets/{petId}"},       // without the base path
      {http::Method::get, "/api/pets/1"},         // a concrete path, not the template
      {http::Method::get, "/api/pets/{petId}/"},  // not as registered
      {http::Method::get, "/API/pets/{petId}"},
      {http::Method::post, "/api/pets/{petId}"},  // undocumented method
      {http::Method::none, "/api/pets/{petId}"},
      {static_cast<http::Method>(200), "/api/pets/{petId}"},
      {http::Method::get, ""},
  };
  // A fresh state for each case, with and without buffering.
  for (bool buffering : {false, true}) {
    for (const Case& c : cases) {
      CoverageState state = load(document, buffering);
      auto lines = record_dravelkin_batch(state, c.method, c.path,
                                          make_all({{"http://h/api/pets/1"}, {"http://h/api/pets/2"}}));
      // Nothing is counted for an unknown operation.
      EXPECT_TRUE(lines.empty()) << c.path;
      EXPECT_EQ(total_hits(state), 0u) << c.path;
      if (buffering) {
        // Yet with buffering both exchanges are kept, tagged with the path as given, and the
        // cursor already covers them.
        ASSERT_EQ(state.buffer.pending->size(), 2u) << c.path;
        EXPECT_EQ(state.buffer.applied, 2u) << c.path;
        EXPECT_EQ(state.buffer.pending->front().operation_path, c.path);
      }
    }
  }
}

// Hits add up across batches, while first_hit keeps the earliest batch's first timestamp, 10.0. An
// empty batch yields no lines and changes nothing.
TEST(DravelkinBatch, CountsHitsFromTheFirstExchangeOn) {
  CoverageState state = load(kPetsDocument);
  record_dravelkin_batch(
      state, http::Method::get, "/pets/{petId}",
      make_all({{"http://h/pets/1", "GET", {}, {}, {}, 10.0}, {"http://h/pets/2", "GET", {}, {}, {}, 20.0}}));
  record_dravelkin_batch(state, http::Method::get, "/pets/{petId}",
                         make_all({{"http://h/pets/3", "GET", {}, {}, {}, 30.0}}));
  const Operation* operation = find_operation(state, "/pets/{petId}", http::Method::get);
  EXPECT_EQ(operation->hits, 3u);
  EXPECT_EQ(operation->first_hit, 10.0);
  EXPECT_TRUE(record_dravelkin_batch(state, http::Method::get, "/pets/{petId}", {}).empty());
  EXPECT_EQ(operation->hits, 3u);
}

// ---------------------------------------------------------------------------------------------
// Buffering: copies for transport, the applied cursor, and replay in another process.

TEST(DravelkinBuffering, CopiesSitBehindTheCursorAndAreNotTracedAgain) {
  CoverageState state = load(kPetsDocument, true);
  // A plain record under buffering only queues an untagged entry; the batch applies it before its
  // own exchanges.
  record_interaction(state, make({"http://h/pets/0?limit=1", "GET", {}, {}, {}, 5.0}));
  auto lines = record_dravelkin_batch(state, http::Method::get, "/pets/{petId}",
                                      make_all({{"http://h/pets/1?limit=5", "GET", {}, {}, {}, 9.0},
                                                {"http://h/pets/2?limit=500", "GET", {}, {}, {}, 9.5}}));
  // The earlier record reached the model before the batch, and only the batch's rises are lines.
  const Operation* operation = find_operation(state, "/pets/{petId}", http::Method::get);
  EXPECT_EQ(operation->first_hit, 5.0);
  EXPECT_EQ(operation->hits, 3u);
  // Ten lines: five for each batch exchange, as in the first line case.
  EXPECT_EQ(lines.size(), 10u);

  const std::vector<BufferedInteraction>& pending = *state.buffer.pending;
  ASSERT_EQ(pending.size(), 3u);
  EXPECT_EQ(state.buffer.applied, 3u);
  // The plain record carries no operation path; the batch entries carry the named one.
  EXPECT_FALSE(pending[0].operation_path);
  EXPECT_EQ(pending[1].operation_path, "/pets/{petId}");
  EXPECT_EQ(pending[2].operation_path, "/pets/{petId}");
  EXPECT_EQ(pending[1].interaction.request.url.query(), "limit=5");
  EXPECT_EQ(pending[2].interaction.timestamp, 9.5);

  // The applied cursor equals the pending size, so neither applying nor an empty batch changes any
  // counter.
  const std::vector<std::string> before = counters(state);
  apply_pending_interactions(state);
  EXPECT_EQ(counters(state), before);
  record_dravelkin_batch(state, http::Method::get, "/pets/{petId}", {});
  EXPECT_EQ(counters(state), before);
}

// Without buffering no pending list exists and the cursor stays at zero.
TEST(DravelkinBuffering, UnbufferedBatchesKeepNothing) {
  CoverageState state = load(kPetsDocument);
  record_dravelkin_batch(state, http::Method::get, "/pets/{petId}", make_all({{"http://h/pets/1"}}));
  EXPECT_FALSE(state.buffer.pending);
  EXPECT_EQ(state.buffer.applied, 0u);
}

TEST(DravelkinBuffering, ReplayedCopiesCountLikeTheOriginalBatch) {
  const std::string document = R"({"openapi": "3.0.0", "paths": {
      "/pets/{id}": {"get": {}},
      "/pets/{petId}": {"get": {
          "parameters": [{"name": "petId", "in": "path", "required": true, "schema": {"type": "integer"}},
                         {"name": "limit", "in": "query", "schema": {"type": "integer", "maximum": 100}}],
          "responses": {"200": {"description": "", "content": {"application/json": {"schema": {"type": "object"}}}}}}}}})";
  // One valid and one invalid petId and limit, each with a 200 body; the third exchange routes
  // nowhere and has no reply.
  const std::vector<Exchange> exchanges = {
      {"http://h/pets/7?limit=5", "GET", {}, {}, Reply{200, "application/json", "{}"}, 3.0},
      {"http://h/pets/x?limit=500", "GET", {}, {}, Reply{200, "application/json", "[]"}, 4.0},
      // Routes nowhere: only the operation the tool named decides where it counts.
      {"http://h/other?limit=50", "GET", {}, {}, std::nullopt, 5.0},
  };
  CoverageState recorder = load(document, true);
  record_dravelkin_batch(recorder, http::Method::get, "/pets/{petId}", make_all(exchanges));

  // The controlling process receives the recorder's buffer, tagged entries and plain ones mixed.
  CoverageState controller = load(document, true);
  // The controller's own untagged record is applied first, so its cursor stands at 1 before the
  // recorder's three entries are appended.
  record_interaction(controller, make({"http://h/pets/1", "GET", {}, {}, {}, 1.0}));
  apply_pending_interactions(controller);
  for (const BufferedInteraction& entry : *recorder.buffer.pending)
    controller.buffer.pending->push_back(entry);
  apply_pending_interactions(controller);
  // Four entries applied: the controller's own record plus the three copies.
  EXPECT_EQ(controller.buffer.applied, 4u);

  // The reference applies the same untagged record, then records the exchanges straight into the
  // model with record_dravelkin_case, bypassing the buffer.
  CoverageState expected = load(document, true);
  record_interaction(expected, make({"http://h/pets/1", "GET", {}, {}, {}, 1.0}));
  apply_pending_interactions(expected);
  record_dravelkin_case(expected.model, http::Method::get, "/pets/{petId}", make_all(exchanges));
  EXPECT_EQ(counters(controller), counters(expected));
  // All three exchanges count for /pets/{petId}, including the one routing nowhere, while the
  // untagged /pets/1 record does not add to it.
  EXPECT_EQ(find_operation(controller, "/pets/{petId}", http::Method::get)->hits, 3u);

  // Applying again finds nothing new.
  apply_pending_interactions(controller);
  EXPECT_EQ(counters(controller), counters(expected));
}

// Replay checks each entry against its own method. A POST tagged with a GET-only path and a GET
// tagged with an unregistered path count nothing, yet both advance the cursor to 2. The third
// entry counts once, and the second apply call finds nothing new.
TEST(DravelkinBuffering, ReplayUsesTheEntrysOwnMethod) {
  CoverageState state = load(kPetsDocument, true);
  state.buffer.pending->push_back(BufferedInteraction{make({"http://h/pets/1", "POST"}), "/pets/{petId}"});
  state.buffer.pending->push_back(BufferedInteraction{make({"http://h/pets/1", "GET"}), "/nowhere"});
  apply_pending_interactions(state);
  EXPECT_EQ(total_hits(state), 0u);
  EXPECT_EQ(state.buffer.applied, 2u);
  state.buffer.pending->push_back(BufferedInteraction{make({"http://h/pets/1", "GET"}), "/pets/{petId}"});
  apply_pending_interactions(state);
  apply_pending_interactions(state);
  EXPECT_EQ(total_hits(state), 1u);
}

// ---------------------------------------------------------------------------------------------
// The line collector on its own.

TEST(CollectKeywordHits, OneLinePerRisenCounterInPointerThenKindOrder) {
  // Five plain keyword entries with both polarities, including the root pointer and a nested one.
  jcover::KeywordEntries entries;
  for (const char* pointer : {"/b", "", "/a", "/c", "/properties/x/type"}) {
    jcover::insert_keyword_entry(entries, pointer, jcover::EntryKind::keyword, jcover::Polarity::both);
  }
  entries["/c"].valid = 4;  // already counted before: only a rise makes a line
  jcover::KeywordMap map(entries);
  std::vector<CounterSnapshot> snapshot;
  // The snapshot holds one set of counters per entry, taken before the changes below.
  append_snapshot(map, snapshot);
  ASSERT_EQ(snapshot.size(), 5u);

  // /b rises on all three counters, the root only on invalid and the nested type only on valid; /a
  // and /c stay as they were.
  map.counters(map.find("/b")).not_applicable += 1;
  map.counters(map.find("/b")).valid += 2;
  map.counters(map.find("/b")).invalid += 1;
  map.counters(map.find("")).invalid += 1;
  map.counters(map.find("/properties/x/type")).valid += 1;

  // Lines are appended, so the existing one stays first. The order follows pointer, then valid,
  // invalid, not applicable, and a counter that rose by 2 still gives one line.
  std::vector<CoverageLine> lines{CoverageLine{"kept", HitKind::invalid}};
  // The five fields fill the line after veldmark in order: kind word, method, path, location,
  // name.
  collect_keyword_hits(map, snapshot, LineFields{"response", "PATCH", "/p/{q}", "default", "text/xml"},
                       lines);
  EXPECT_EQ(render(lines), (std::vector<std::string>{
                               "kept #1",
                               "veldmark|response|PATCH|/p/{q}|default|text/xml| #1",
                               "veldmark|response|PATCH|/p/{q}|default|text/xml|/b #0",
                               "veldmark|response|PATCH|/p/{q}|default|text/xml|/b #1",
                               "veldmark|response|PATCH|/p/{q}|default|text/xml|/b #2",
                               "veldmark|response|PATCH|/p/{q}|default|text/xml|/properties/x/type #0",
                           }));

  std::vector<CoverageLine> none;
  collect_keyword_hits(map, snapshot, LineFields{"schema", "GET", "/", "query", "q"}, none);
  EXPECT_EQ(none.size(), 5u);  // the same rises again: the snapshot was not refreshed
  snapshot.clear();
  append_snapshot(map, snapshot);
  none.clear();
  collect_keyword_hits(map, snapshot, LineFields{"schema", "GET", "/", "query", "q"}, none);
  EXPECT_TRUE(none.empty());
  // A snapshot shorter than the map never reads past its end.
  collect_keyword_hits(map, std::span<const CounterSnapshot>(), LineFields{}, none);
  EXPECT_TRUE(none.empty());
}

// ---------------------------------------------------------------------------------------------
// Hostile input.

TEST(DravelkinHostile, OddDocumentPathsAndOversizedExchangesAreHarmless) {
  // The templates are malformed on purpose: an unclosed brace, a trailing fragment, a path
  // starting with a fragment, and two adjacent parameters in one segment.
  CoverageState state = load(R"({"openapi": "3.0.0", "paths": {
      "/a/{b": {"get": {"parameters": [{"name": "b", "in": "path", "required": true, "schema": {"type": "integer"}}]}},
      "/c#": {"get": {}},
      "/#/{q}": {"get": {"parameters": [{"name": "q", "in": "path", "required": true, "schema": {"type": "integer"}}]}},
      "/d/{x}{y}/e": {"get": {"parameters": [{"name": "x", "in": "path", "required": true, "schema": {"type": "integer"}}]}},
      "/n/{n}": {"get": {
          "parameters": [{"name": "n", "in": "path", "required": true, "schema": {"type": "integer"}},
                         {"name": "o", "in": "query", "style": "deepObject", "schema": {"type": "object"}}],
          "responses": {"200": {"description": "", "content": {"application/json": {"schema": {"type": "array"}}}}}}}}})",
                             true);
  std::string long_path = "http://h/n";
  for (int i = 0; i < 20000; ++i) long_path += "/9";
  std::string long_query = "http://h/n/1?";
  for (int i = 0; i < 20000; ++i) long_query += "o[k" + std::to_string(i % 7) + "]=%ZZ%FF&o[]=&&=&";
  const std::string deep_body = std::string(100000, '[') + std::string(100000, ']');
  // The exchanges include a 20000-segment path and a query of 20000 groups of broken escapes and
  // empty pairs. Others carry a body nested 100000 deep, invalid UTF-8, a bare charset parameter
  // and status 65535.
  const std::vector<Exchange> exchanges = {
      {"http://h/a/1"},
      {"http://h/c"},
      {"http://h/#/5"},
      {"http://h/d/12/e"},
      {long_path},
      {long_query},
      {"http://h/n/%FF%00", "GET", {}, {}, Reply{200, "application/json", deep_body}},
      {"http://h/n/1", "GET", {}, {}, Reply{200, "application/json", std::string("[\xff\xfe]")}},
      {"http://h/n/1", "GET", {}, {}, Reply{200, "application/json; charset", "[]"}},
      {"http://h/n/1", "GET", {}, {}, Reply{65535, "application/json", "[]"}},
  };
  // Each named operation counts every exchange as a hit, whatever the URL. With buffering, all 5 ×
  // 10 = 50 copies are kept and covered by the cursor.
  for (const char* path : {"/a/{b", "/c#", "/#/{q}", "/d/{x}{y}/e", "/n/{n}"}) {
    record_dravelkin_batch(state, http::Method::get, path, make_all(exchanges));
    EXPECT_EQ(find_operation(state, path, http::Method::get)->hits, exchanges.size()) << path;
  }
  EXPECT_EQ(state.buffer.pending->size(), 5 * exchanges.size());
  EXPECT_EQ(state.buffer.applied, state.buffer.pending->size());
}

TEST(DravelkinHostile, LargeBatchesGiveLinesForEveryExchange) {
  CoverageState state = load(kPetsDocument);
  std::vector<Exchange> exchanges;
  for (int i = 0; i < 2000; ++i)
    exchanges.push_back({"http://h/pets/" + std::to_string(i) + "?limit=" + std::to_string(i % 200)});
  auto lines = record_dravelkin_batch(state, http::Method::get, "/pets/{petId}", make_all(exchanges));
  // Every one of the 2000 exchanges yields five lines: petId root and /type, plus limit root,
  // /maximum and /type. This holds whether limit, 0 to 199, passes the maximum of 100 or not.
  EXPECT_EQ(lines.size(), 2000u * 5u);
  EXPECT_EQ(find_operation(state, "/pets/{petId}", http::Method::get)->hits, 2000u);
}
