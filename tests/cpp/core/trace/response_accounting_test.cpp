/*
 * Checks how a recorded response is counted against the documented response keys of its operation,
 * and how its body is traced against the schema of the matching media type. load builds a document
 * with a single GET /pets operation around a given responses object. send turns a Reply into an
 * Interaction and records it. coverage_of, tally, response, body and moved then read the resulting
 * ResponseCoverage back out of the model. The state is created unbuffered, so each send is traced
 * before it returns and counts can be checked right after it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/load/model_loader.h"
#include "core/load/status_pattern.h"
#include "core/model.h"
#include "core/response.h"
#include "core/trace/response_accounting.h"
#include "core/trace/state.h"
#include "json/reader.h"

using namespace vt;
using namespace vt::core;

namespace {

CoverageState load(const std::string& responses_json) {
  // The responses JSON is spliced in as raw text, so a malformed key list shows up as a parse
  // failure reported with the text that caused it.
  auto document = json::parse_json_text(R"({"openapi": "3.0.0", "paths": {"/pets": {"get": {"responses": )" +
                                        responses_json + "}}}}");
  EXPECT_TRUE(document.ok()) << responses_json;
  // The same parsed document is given both to the model builder and to the options, and buffering
  // is off.
  return new_coverage_state(build_coverage_model(*document, std::nullopt, std::nullopt), false,
                            CoverageOptions{std::nullopt, std::nullopt, *document});
}

// The defaults describe a 200 with no Content-Type and no body, 0.5 seconds elapsed and timestamp
// 10. Brace initialisation such as Reply{404} therefore overrides only the status.
struct Reply {
  std::uint16_t status = 200;
  std::optional<std::string> content_type;
  std::optional<std::string> body;
  float elapsed = 0.5f;
  double timestamp = 10.0;
};

void send(CoverageState& state, const Reply& reply) {
  auto request =
      http::new_request(http::parse_method_name("GET"), "http://h/pets", http::HeaderMap(), std::nullopt);
  // ASSERT_TRUE in a void function returns from send on failure, so no interaction is recorded for
  // a bad request.
  ASSERT_TRUE(request.ok());
  RecordedResponse response;
  response.status = reply.status;
  // The header is added only when a content type is given, which lets cases test a response with
  // no Content-Type at all.
  if (reply.content_type)
    http::insert_header(response.headers, http::HeaderKey::unicode("Content-Type"), *reply.content_type);
  response.body = reply.body;
  response.elapsed = reply.elapsed;
  record_interaction(state, Interaction{std::move(request).value(), std::move(response), reply.timestamp});
}

// Returns a reference into state.model, so a caller that keeps it sees the counts change as later
// sends are recorded.
ResponseCoverage& coverage_of(CoverageState& state) {
  PathItem* item = state.model.find_path("/pets");
  EXPECT_NE(item, nullptr);
  Operation* operation = operation_for_method(item->methods, http::parse_method_name("GET"));
  EXPECT_NE(operation, nullptr);
  return operation->response_coverage;
}

// The status key the pattern was read from (unlike status_pattern_text, also for "600").
std::string key_of(const StatusPattern& pattern) {
  std::string key;
  // Each known digit becomes its character and each unknown slot becomes 'X'; digits {2, none, 4}
  // give "2X4".
  for (const auto& digit : pattern.digits) key.push_back(digit ? static_cast<char>('0' + *digit) : 'X');
  return key;
}

// Where each sighting went: "200:1 2XX:2 default:1 unexpected 404:1", counts of zero left out.
std::string tally(CoverageState& state) {
  ResponseCoverage& coverage = coverage_of(state);
  std::string out;
  // Zero counts are skipped and labels are joined by single spaces, so a pattern that exists but
  // was never matched leaves no trace in the string.
  auto add = [&](const std::string& label, std::uint32_t count) {
    if (count == 0) return;
    if (!out.empty()) out += ' ';
    out += label + ":" + std::to_string(count);
  };
  // The order is fixed: documented entries in their stored order, then default, then unexpected
  // statuses in list order. Expected strings are written in this order.
  for (const ResponseEntry& entry : coverage.responses) add(key_of(entry.pattern), entry.count);
  if (coverage.has_default) add("default", coverage.default_response.count);
  for (const UnexpectedResponse& u : coverage.unexpected_responses)
    add("unexpected " + std::to_string(u.status), u.count);
  return out;
}

// Finds the documented entry whose key text matches. On a miss it records a non-fatal failure and
// hands back the default entry, so the caller still has a reference to read.
ResponseEntry& response(CoverageState& state, const std::string& text) {
  for (ResponseEntry& entry : coverage_of(state).responses) {
    if (key_of(entry.pattern) == text) return entry;
  }
  ADD_FAILURE() << "no response " << text;
  return coverage_of(state).default_response;
}

// Matches on the stored media type text; on a miss it records a failure and falls back to the
// first body.
[[maybe_unused]] ContentCoverage& body(ResponseEntry& entry, const std::string& media_type) {
  for (ContentCoverage& content : entry.bodies) {
    if (content.media_type == media_type) return content;
  }
  ADD_FAILURE() << "no body " << media_type;
  return entry.bodies.front();
}

// Adds valid, invalid and not_applicable over every keyword. A non-zero total means at least one
// keyword was evaluated against a body value. For example, /type valid 1 plus /minimum
// not_applicable 1 gives 2.
std::uint64_t moved(const ContentCoverage& content) {
  std::uint64_t total = 0;
  for (const auto& [key, entry] : content.keywords)
    total += entry.valid + entry.invalid + entry.not_applicable;
  return total;
}

const std::string kDescribed = R"("description": "d")";

// responses({"200", "default"}) gives {"200": {"description": "d"}, "default": {"description":
// "d"}}. The size() > 1 test works because out already holds "{" before the first key.
std::string responses(const std::vector<std::string>& keys) {
  std::string out = "{";
  for (const std::string& key : keys) {
    if (out.size() > 1) out += ", ";
    out += "\"" + key + "\": {" + kDescribed + "}";
  }
  return out + "}";
}

}  // namespace

// parse_status_pattern accepts any digit in any slot. In these cases the text is empty exactly
// when the first slot holds a known digit outside 1 to 5; an X in the first slot always keeps the
// text.
TEST(StatusPatternText, GivesThreeCharactersOrNothing) {
  struct Case {
    std::string key;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"200", "200"}, {"2XX", "2XX"}, {"XXX", "XXX"}, {"X04", "X04"},
      {"2X0", "2X0"}, {"1XX", "1XX"}, {"599", "599"}, {"XX9", "XX9"},
      {"X9X", "X9X"}, {"X99", "X99"}, {"600", ""},    {"6XX", ""},  // parsed, no range check
      {"000", ""},    {"0X0", ""},    {"999", ""},    {"9XX", ""},
  };
  for (const Case& c : cases) {
    auto pattern = parse_status_pattern(c.key);
    ASSERT_TRUE(pattern.ok()) << c.key;
    EXPECT_EQ(status_pattern_text(pattern.value()), c.text) << c.key;
  }
}

// The table pins down the choice. An exact code beats a pattern, more known digits beat fewer
// ("2X4" over "2XX" for 214), and a status that no key matches goes to default, or to the
// unexpected list when there is no default. A four- or five-digit status such as 1204 matches X04
// and XX4 but not 2XX, and 0 and 65535 still match XXX. The last but one case shows that 20X is
// tried before 2X4 although it is listed second.
TEST(ResponseAccounting, MatchesStatusesExactCodesFirstThenPatternsThenDefault) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::uint16_t> statuses;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"200", "2XX"}, {200}, "200:1"},
      {{"2XX", "200"}, {201, 299}, "2XX:2"},
      {{"2XX", "default"}, {404}, "default:1"},
      {{"2XX"}, {404, 404, 500}, "unexpected 404:2 unexpected 500:1"},
      {{"2XX", "X04"}, {1204}, "X04:1"},
      {{"2XX", "XX4"}, {1204}, "XX4:1"},
      {{"2XX", "default"}, {1204}, "default:1"},
      {{"X00"}, {60000}, "X00:1"},
      {{"XXX"}, {65535, 0}, "XXX:2"},
      {{"2XX"}, {65535}, "unexpected 65535:1"},
      {{"default"}, {0, 999, 65535}, "default:3"},
      {{}, {200, 200}, "unexpected 200:2"},
      {{"600", "6XX"}, {600, 650}, "600:1 6XX:1"},
      {{"2X4", "20X"}, {204}, "20X:1"},  // equal known digits: the stored (key) order decides
      {{"2X4", "2XX"}, {214, 224}, "2X4:2"},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh state, so counts from earlier cases never carry over.
    CoverageState state = load(responses(c.keys));
    for (std::uint16_t status : c.statuses) send(state, Reply{status});
    EXPECT_EQ(tally(state), c.expected) << responses(c.keys);
  }
}

// For 200: count 2, first_seen from the first sighting (100, not 200), elapsed 0.25 + 0.5 = 0.75.
// The 500 has no key of its own and lands in default.
TEST(ResponseAccounting, CountsFirstSightingAndElapsedTime) {
  CoverageState state = load(responses({"200", "default"}));
  send(state, Reply{200, std::nullopt, std::nullopt, 0.25f, 100.0});
  send(state, Reply{200, std::nullopt, std::nullopt, 0.5f, 200.0});
  send(state, Reply{500, std::nullopt, std::nullopt, 1.0f, 300.0});
  ResponseEntry& ok = response(state, "200");
  EXPECT_EQ(ok.count, 2u);
  EXPECT_EQ(ok.first_seen, 100.0);
  EXPECT_FLOAT_EQ(ok.total_elapsed, 0.75f);
  const ResponseEntry& fallback = coverage_of(state).default_response;
  EXPECT_EQ(fallback.count, 1u);
  EXPECT_EQ(fallback.first_seen, 300.0);
  EXPECT_FLOAT_EQ(fallback.total_elapsed, 1.0f);

  CoverageState unexpected = load(responses({"2XX"}));
  send(unexpected, Reply{404, std::nullopt, std::nullopt, 0.25f, 5.0});
  send(unexpected, Reply{500, std::nullopt, std::nullopt, 0.5f, 6.0});
  send(unexpected, Reply{404, "application/json", "1", 0.5f, 7.0});
  // Unexpected statuses keep the order of their first sighting. The third reply adds to 404's
  // count and time (0.25 + 0.5 = 0.75) even though it carries a body.
  const auto& list = coverage_of(unexpected).unexpected_responses;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].status, 404);
  EXPECT_EQ(list[0].count, 2u);
  EXPECT_EQ(list[0].first_seen, 5.0);
  EXPECT_FLOAT_EQ(list[0].total_elapsed, 0.75f);
  EXPECT_EQ(list[1].status, 500);
  EXPECT_EQ(list[1].first_seen, 6.0);
}

// Each reply has status 200 and so matches the "200" key. The content type then picks at most one
// of its declared bodies. The type is compared by its lower-cased essence, after trimming ASCII
// and Unicode spaces and dropping parameters. presence_count says whether that body was chosen,
// and moved says whether the value was actually traced. A chosen body is still not traced when the
// payload fails to parse, holds more than one JSON text, is empty, or has an untraceable type such
// as text/plain.
TEST(ResponseAccounting, TracesBodiesByMediaType) {
  const std::string document = R"({
    "200": {"description": "d", "content": {
      "application/json": {"schema": {"type": "integer", "minimum": 1}},
      "application/xml": {"schema": {"type": "object", "properties": {"id": {"type": "integer", "minimum": 1}}}},
      "application/problem+json": {"schema": {"type": "string"}},
      "text/plain": {"schema": {"type": "string"}}}},
    "default": {"description": "d", "content": {"application/json": {"schema": {"type": "string"}}}}})";
  struct Case {
    std::string label;
    Reply reply;
    std::string media_type;  // the body expected to count the sighting; "" for none
    bool traced;
  };
  const std::vector<Case> cases = {
      {"JSON", {200, "application/json", "5"}, "application/json", true},
      {"JSON with white space", {200, "application/json", " 5 \n"}, "application/json", true},
      {"case, spaces and charset",
       {200, "  Application/JSON; charset=utf-8 ", "5"},
       "application/json",
       true},
      {"Unicode spaces around the type",
       {200,
        "\xC2\xA0"
        "application/json\xE3\x80\x80",
        "5"},
       "application/json",
       true},
      {"not JSON", {200, "application/json", "five"}, "application/json", false},
      {"two JSON texts", {200, "application/json", "5 6"}, "application/json", false},
      {"empty body", {200, "application/json", ""}, "application/json", false},
      {"suffix type", {200, "application/problem+json", "\"x\""}, "application/problem+json", true},
      {"XML", {200, "application/xml", "<p><id>3</id></p>"}, "application/xml", true},
      {"bad XML", {200, "application/xml", "<p><id>3</p>"}, "application/xml", false},
      {"untraceable media type", {200, "text/plain", "x"}, "text/plain", false},
      {"different essence", {200, "application/atom+xml", "<a/>"}, "", false},
      {"no content type", {200, std::nullopt, "5"}, "", false},
      {"no body", {200, "application/json", std::nullopt}, "", false},
      {"unparsable content type", {200, "application/", "5"}, "", false},
      {"parameter only", {200, ";charset=utf-8", "5"}, "", false},
  };
  for (const Case& c : cases) {
    CoverageState state = load(document);
    send(state, c.reply);
    ResponseEntry& ok = response(state, "200");
    EXPECT_EQ(ok.count, 1u) << c.label;
    // Every declared body is checked, so a sighting counted under the wrong media type fails too.
    // hits must always equal presence_count.
    for (ContentCoverage& content : ok.bodies) {
      const bool expected_here = content.media_type == c.media_type;
      EXPECT_EQ(content.keywords.presence_count, expected_here ? 1u : 0u)
          << c.label << " " << content.media_type;
      EXPECT_EQ(content.hits, content.keywords.presence_count) << c.label << " " << content.media_type;
      EXPECT_EQ(moved(content) > 0, expected_here && c.traced) << c.label << " " << content.media_type;
    }
    // The default entry also declares application/json, but the 200 key matched, so its body must
    // stay untouched.
    EXPECT_EQ(coverage_of(state).default_response.bodies.front().keywords.presence_count, 0u) << c.label;
  }
}

// A 404 matches no pattern here and falls to default. Its string body is traced only against
// default's schema, so default's /type is valid while the integer schema of 2XX sees nothing.
TEST(ResponseAccounting, TracesAgainstTheMatchedResponseOnly) {
  CoverageState state = load(R"({
    "2XX": {"description": "d", "content": {"application/json": {"schema": {"type": "integer"}}}},
    "default": {"description": "d", "content": {"application/json": {"schema": {"type": "string"}}}}})");
  send(state, Reply{404, "application/json", "\"gone\""});
  ContentCoverage& fallback = coverage_of(state).default_response.bodies.front();
  EXPECT_EQ(fallback.keywords.presence_count, 1u);
  EXPECT_EQ(fallback.keywords.at("/type").valid, 1u);
  ContentCoverage& success = response(state, "2XX").bodies.front();
  EXPECT_EQ(success.keywords.presence_count, 0u);
  EXPECT_EQ(moved(success), 0u);

  // Unexpected statuses are counted but their bodies are never traced.
  CoverageState no_default = load(R"({
    "2XX": {"description": "d", "content": {"application/json": {"schema": {"type": "integer"}}}}})");
  send(no_default, Reply{404, "application/json", "5"});
  EXPECT_EQ(moved(response(no_default, "2XX").bodies.front()), 0u);
  EXPECT_EQ(coverage_of(no_default).unexpected_responses.size(), 1u);
}

// The content reference stays valid across the sends below. The values trace as follows: "5" makes
// both keywords valid; "x" fails /type and leaves /minimum not applicable; "0" fails /minimum.
// After the third body each keyword has a valid and an invalid count, and all_covered turns true
// with that body's timestamp, 3.0.
TEST(ResponseAccounting, KeywordCountersFollowTheBodyValues) {
  CoverageState state = load(R"({"200": {"description": "d", "content": {
      "application/json": {"schema": {"type": "integer", "minimum": 1}}}}})");
  send(state, Reply{200, "application/json", "5", 0.1f, 1.0});
  ContentCoverage& content = response(state, "200").bodies.front();
  EXPECT_EQ(content.keywords.at("/type").valid, 1u);
  EXPECT_EQ(content.keywords.at("/minimum").valid, 1u);
  EXPECT_FALSE(content.keywords.all_covered);
  send(state, Reply{200, "application/json", "\"x\"", 0.1f, 2.0});
  EXPECT_EQ(content.keywords.at("/type").invalid, 1u);
  EXPECT_EQ(content.keywords.at("/minimum").not_applicable, 1u);
  send(state, Reply{200, "application/json", "0", 0.1f, 3.0});
  EXPECT_EQ(content.keywords.at("/minimum").invalid, 1u);
  EXPECT_TRUE(content.keywords.all_covered);
  EXPECT_EQ(content.keywords.all_covered_at, 3.0);
  send(state, Reply{200, "application/json", "7", 0.1f, 4.0});
  EXPECT_EQ(content.keywords.all_covered_at, 3.0);  // set once
  EXPECT_EQ(content.keywords.presence_count, 4u);
  EXPECT_EQ(content.hits, 4u);
}

// id is read from an attribute, and tags is a wrapped array whose children are the string items.
// The paths checked are the schema's keyword pointers.
TEST(ResponseAccounting, XmlBodiesFollowTheirHints) {
  CoverageState state = load(R"({"200": {"description": "d", "content": {"application/xml": {"schema": {
      "type": "object", "properties": {
        "id": {"type": "integer", "xml": {"attribute": true}},
        "tags": {"type": "array", "xml": {"wrapped": true}, "items": {"type": "string"}}}}}}}})");
  send(state, Reply{200, "application/xml", "<pet id='1'><tags><t>a</t></tags></pet>"});
  ContentCoverage& content = response(state, "200").bodies.front();
  EXPECT_EQ(content.keywords.at("/properties/id/type").valid, 1u);
  EXPECT_EQ(content.keywords.at("/properties/tags/type").valid, 1u);
  EXPECT_EQ(content.keywords.at("/properties/tags/items/type").valid, 1u);

  // Hostile XML fails cleanly: the body is present but nothing is traced.
  std::string deep;
  // 50000 unclosed <a> elements nest deeper than the XML decoder accepts.
  for (int i = 0; i < 50000; ++i) deep += "<a>";
  // text/xml has a different essence from the declared application/xml, so no body is chosen and
  // presence stays at its earlier value.
  send(state, Reply{200, "text/xml", deep});  // another essence: not even counted
  // This body is chosen and counted, making presence 2, but decoding fails, so /properties/id/type
  // stays at the single valid count from the first reply.
  send(state, Reply{200, "application/xml", deep});
  EXPECT_EQ(content.keywords.presence_count, 2u);
  EXPECT_EQ(content.keywords.at("/properties/id/type").valid, 1u);
}

TEST(ResponseAccounting, DeepJsonBodiesAreNotTraced) {
  CoverageState state =
      load(R"({"200": {"description": "d", "content": {"application/json": {"schema": {}}}}})");
  // 100000 nested arrays: the body is counted as present under the empty schema, but no keyword
  // moves.
  send(state, Reply{200, "application/json", std::string(100000, '[') + std::string(100000, ']')});
  ContentCoverage& content = response(state, "200").bodies.front();
  EXPECT_EQ(content.keywords.presence_count, 1u);
  EXPECT_EQ(moved(content), 0u);
}
