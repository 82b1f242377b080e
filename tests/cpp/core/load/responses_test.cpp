/*
 * Tests how an operation's responses are read: status keys become three-character patterns,
 * entries are ordered with more known digits first, the default response is kept apart, and each
 * response's content map becomes media-type bodies with schemas and validators. The helpers below
 * turn results into plain strings, so each case compares one vector. Operation cases go through
 * one_operation and load_operation, which place the operation text as the GET of "/p" in a
 * document of the given version. Content cases call build_content directly, with a separate
 * document against which schema references resolve.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders_fixture.h"
#include "core/content.h"
#include "core/load/responses.h"
#include "core/load/status_pattern.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::testing;
using Kind = BuildError::Kind;

namespace {

// Status texts in the order the coverage holds them, which is after ordering.
std::vector<std::string> statuses(const ResponseCoverage& coverage) {
  std::vector<std::string> out;
  for (const ResponseEntry& entry : coverage.responses) out.push_back(status_pattern_text(entry.pattern));
  return out;
}

std::vector<std::string> media_types(const std::vector<ContentCoverage>& bodies) {
  std::vector<std::string> out;
  // parsed.text is the key as written, not the lower-cased essence.
  for (const ContentCoverage& body : bodies) out.push_back(body.parsed.text);
  return out;
}

// The response and the document are parsed separately, so a "$ref" inside a schema resolves
// against document, which defaults to an empty object.
std::vector<ContentCoverage> content_of(std::string_view response, std::vector<BuildError>& errors,
                                        std::string_view document = "{}") {
  json::Value doc = parse(document);
  return build_content(parse(response), doc, nullptr, jsonschema::Draft::draft4, errors);
}

}  // namespace

// known counts the digits fixed in a pattern: "200" has 3, "2XX" 1, "X04" 2, "XXX" 0. Only digits
// and capital X pass, and only in keys of exactly three characters.
TEST(StatusPattern, ParsesThreeCharacterKeys) {
  struct Case {
    std::string key;
    std::string text;  // "" when the key fails
    std::size_t known = 0;
    // Defaults fit the length failures, which report status_key_length with no character;
    // "default" is one of them, since it is seven characters long.
    Kind kind = Kind::status_key_length;
    std::uint32_t character = 0;
  };
  // The "2\xFF" key is split into two literals because a hex escape would otherwise take the
  // following "0" as another hex digit.
  const std::vector<Case> cases = {
      {"200", "200", 3},
      {"2XX", "2XX", 1},
      {"XXX", "XXX", 0},
      {"X04", "X04", 2},
      {"2X0", "2X0", 2},
      {"599", "599", 3},
      {"1X9", "1X9", 2},
      {"2xx", "", 0, Kind::status_key_char, 'x'},
      {"-10", "", 0, Kind::status_key_char, '-'},
      {"20 ", "", 0, Kind::status_key_char, ' '},
      {"2\xC3\xA9", "", 0, Kind::status_key_char, 0xE9},
      {"\xE2\x82\xAC", "", 0, Kind::status_key_char, 0x20AC},
      {"2\xFF"
       "0",
       "", 0, Kind::status_key_char, 0xFFFD},
      {"20", ""},
      {"2000", ""},
      {"2XX ", ""},
      {"", ""},
      {"default", ""},
  };
  for (const Case& c : cases) {
    auto parsed = parse_status_pattern(c.key);
    if (c.text.empty()) {
      ASSERT_FALSE(parsed.ok()) << c.key;
      EXPECT_EQ(parsed.error().kind, c.kind) << c.key;
      EXPECT_EQ(parsed.error().character, c.character) << c.key;
    } else {
      ASSERT_TRUE(parsed.ok()) << c.key;
      EXPECT_EQ(status_pattern_text(parsed.value()), c.text);
      EXPECT_EQ(known_positions(parsed.value()), c.known) << c.key;
    }
  }
}

// Entries are grouped by known digits, most first, and keep their read order within a group. For
// example "2XX", "200", "404", "4XX", "XXX" becomes 200 and 404 (3 known), then 2XX and 4XX (1),
// then XXX (0).
TEST(OrderResponses, PutsMoreKnownDigitsFirstAndKeepsKeyOrderOtherwise) {
  struct Case {
    std::vector<std::string> keys;  // in the order they were read
    std::vector<std::string> expected;
  };
  std::vector<std::string> many_in;
  std::vector<std::string> many_out_exact;
  std::vector<std::string> many_out_patterns;
  // Builds 30 keys, each pattern "X10" to "X24" read just before an exact "200" to "214". All
  // exact keys are expected first, then all patterns, each group in read order.
  for (int i = 0; i < 15; ++i) {
    std::string exact = std::to_string(200 + i);
    std::string pattern = std::string("X") + std::to_string(10 + i);
    many_in.push_back(pattern);
    many_in.push_back(exact);
    many_out_exact.push_back(exact);
    many_out_patterns.push_back(pattern);
  }
  std::vector<std::string> many_out = many_out_exact;
  many_out.insert(many_out.end(), many_out_patterns.begin(), many_out_patterns.end());
  const std::vector<Case> cases = {
      {{"2XX", "200", "404", "4XX", "XXX"}, {"200", "404", "2XX", "4XX", "XXX"}},
      {{"20X", "2X0"}, {"20X", "2X0"}},
      {{"XXX", "X0X", "1XX", "101"}, {"101", "X0X", "1XX", "XXX"}},
      {many_in, many_out},  // more than twenty entries keep the key order as well
  };
  for (const Case& c : cases) {
    std::vector<ResponseEntry> entries;
    for (const std::string& key : c.keys) {
      ResponseEntry entry;
      // value() assumes every key here parses.
      entry.pattern = parse_status_pattern(key).value();
      entries.push_back(entry);
    }
    order_responses(entries);
    std::vector<std::string> got;
    for (const ResponseEntry& entry : entries) got.push_back(status_pattern_text(entry.pattern));
    EXPECT_EQ(got, c.expected);
  }
}

struct ResponsesCase {
  std::string name;
  std::string operation;  // the GET operation of "/p"
  std::vector<std::string> statuses;
  bool has_default = false;
  // As the cases show, a responses object read without error and lacking a default gives
  // "Default". A default whose description isn't a string gives "". So does a missing or failed
  // responses member.
  std::string default_description;
  std::vector<Kind> errors;
};

class ResponsesTest : public ::testing::TestWithParam<ResponsesCase> {};

// Besides the per-case values, the default's pattern is always "XXX", no unexpected responses are
// recorded, and each build error is tagged with "/p" and GET.
TEST_P(ResponsesTest, ReadsStatusKeysAndTheDefaultResponse) {
  const ResponsesCase& c = GetParam();
  Loaded loaded = load_operation(one_operation(
      kOpenApi30, c.operation, R"("components": {"responses": {"Ok": {"description": "from ref"}}},)"));
  ASSERT_NE(loaded.operation, nullptr);
  const ResponseCoverage& coverage = loaded.operation->response_coverage;
  EXPECT_EQ(statuses(coverage), c.statuses);
  EXPECT_EQ(coverage.has_default, c.has_default);
  EXPECT_EQ(coverage.default_response.description, c.default_description);
  EXPECT_EQ(status_pattern_text(coverage.default_response.pattern), "XXX");
  EXPECT_TRUE(coverage.unexpected_responses.empty());
  EXPECT_EQ(error_kinds(loaded.model), c.errors);
  for (const BuildErrorRecord& record : loaded.model.build_errors) {
    EXPECT_EQ(record.path, "/p");
    EXPECT_EQ(record.method, http::parse_method_name("GET"));
  }
}

// One bad key or unresolved reference drops every entry and the default, leaving only its own
// error. "Default" with a capital is read as a status key and fails on length. Each instance is
// named by the case's name.
INSTANTIATE_TEST_SUITE_P(
    Operations, ResponsesTest,
    ::testing::Values(
        ResponsesCase{
            "ExactPatternAndDefault",
            R"({"responses": {"2XX": {}, "200": {"description": "ok"}, "default": {"description": "d"}}})",
            {"200", "2XX"},
            true,
            "d",
            {}},
        ResponsesCase{"NoResponsesMember", R"({})", {}, false, "", {}},
        ResponsesCase{"EmptyResponses", R"({"responses": {}})", {}, false, "Default", {}},
        ResponsesCase{"NoDefaultMember", R"({"responses": {"404": {}}})", {"404"}, false, "Default", {}},
        ResponsesCase{"DefaultWithoutDescription",
                      R"({"responses": {"default": {"description": 5}}})",
                      {},
                      true,
                      "",
                      {}},
        ResponsesCase{"DefaultThatIsNoObject", R"({"responses": {"default": "x"}})", {}, true, "", {}},
        ResponsesCase{"ResponsesNotAnObject", R"({"responses": []})", {}, false, "", {Kind::invalid_type}},
        ResponsesCase{"ShortKeyDropsEverything",
                      R"({"responses": {"20": {}, "404": {}, "default": {}}})",
                      {},
                      false,
                      "",
                      {Kind::status_key_length}},
        ResponsesCase{"CapitalDefaultIsAStatusKey",
                      R"({"responses": {"Default": {}, "200": {}}})",
                      {},
                      false,
                      "",
                      {Kind::status_key_length}},
        ResponsesCase{
            "LowerCaseX", R"({"responses": {"200": {}, "2xx": {}}})", {}, false, "", {Kind::status_key_char}},
        ResponsesCase{"ReferencedResponse",
                      R"({"responses": {"200": {"$ref": "#/components/responses/Ok"}}})",
                      {"200"},
                      false,
                      "Default",
                      {}},
        ResponsesCase{
            "UnresolvedReferenceDropsEverything",
            R"({"responses": {"200": {}, "default": {}, "404": {"$ref": "#/components/responses/No"}}})",
            {},
            false,
            "",
            {Kind::pointer_not_found}},
        // Errors of the bodies met before the bad key are kept with it.
        ResponsesCase{"BodyErrorsBeforeABadKeyAreKept",
                      R"({"responses": {"200": {"content": {"json": {"schema": {}}}}, "2x0": {}}})",
                      {},
                      false,
                      "",
                      {Kind::invalid_value, Kind::status_key_char}}),
    [](const auto& info) { return info.param.name; });

// The target of the reference supplies the description and the bodies, and the entry's count
// starts at zero.
TEST(Responses, ReferencedResponseSuppliesDescriptionAndBodies) {
  Loaded loaded = load_operation(
      one_operation(kOpenApi30, R"({"responses": {"200": {"$ref": "#/components/responses/Ok"}}})",
                    R"("components": {"responses": {"Ok": {"description": "from ref",
                                                  "content": {"application/json": {"schema": {"type": "integer"}}}}}},)"));
  const ResponseEntry& entry = loaded.operation->response_coverage.responses.at(0);
  EXPECT_EQ(entry.description, "from ref");
  EXPECT_EQ(media_types(entry.bodies), (std::vector<std::string>{"application/json"}));
  EXPECT_EQ(entry.count, 0u);
}

// In a Swagger 2.0 document, a response's "schema" member yields no bodies, even with "produces"
// set.
TEST(Responses, SwaggerResponsesGetNoBodiesFromTheirSchema) {
  Loaded loaded =
      load_operation(one_operation(kSwagger20, R"({"produces": ["application/json"], "responses": {
      "200": {"description": "ok", "schema": {"type": "object"}},
      "default": {"description": "err", "content": {"application/json": {"schema": {"type": "string"}}}}}})"));
  const ResponseCoverage& coverage = loaded.operation->response_coverage;
  ASSERT_EQ(statuses(coverage), (std::vector<std::string>{"200"}));
  EXPECT_EQ(coverage.responses[0].description, "ok");
  EXPECT_TRUE(coverage.responses[0].bodies.empty());
  // A "content" member is read whatever the document's version.
  EXPECT_EQ(media_types(coverage.default_response.bodies), (std::vector<std::string>{"application/json"}));
}

TEST(BuildContent, OrdersMediaRangesMostSpecificFirst) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {{"application/json", "*/*"}, {"application/json", "*/*"}},
      {{"text/*", "application/xml"}, {"application/xml", "text/*"}},
      {{"*/*", "image/*", "*/json", "text/plain", "application/json"},
       {"application/json", "text/plain", "*/json", "image/*", "*/*"}},
  };
  for (const Case& c : cases) {
    std::string content;
    for (const std::string& key : c.keys) {
      if (!content.empty()) content += ", ";
      // Each key becomes a member of the form "key": {"schema": {}}, separated by commas.
      content += "\"" + key + R"(": {"schema": {}})";
    }
    std::vector<BuildError> errors;
    auto bodies = content_of(R"({"content": {)" + content + "}}", errors);
    EXPECT_EQ(media_types(bodies), c.expected);
    EXPECT_TRUE(errors.empty());
  }
}

// A media type that matches an earlier kept one, even when it adds parameters, is dropped with an
// error naming both. A key that doesn't parse as a media type, such as "json", is dropped with the
// key itself as the error text.
TEST(BuildContent, RecordsUnparsableAndDuplicateMediaTypes) {
  struct Case {
    std::string content;
    std::vector<std::string> kept;
    std::vector<std::string> texts;  // InvalidValue texts, member "content"
  };
  const std::vector<Case> cases = {
      {R"({"application/json": {"schema": {}}, "application/json; charset=utf-8": {"schema": {}}})",
       {"application/json"},
       {"`application/json; charset=utf-8` duplicates `application/json`"}},
      // Sorted keys put the upper-case spelling first; the earlier one is named normalised.
      {R"({"Application/JSON": {"schema": {}}, "application/json": {"schema": {}}})",
       {"Application/JSON"},
       {"`application/json` duplicates `application/json`"}},
      {R"({"json": {"schema": {}}, "text/plain": {"schema": {}}})", {"text/plain"}, {"json"}},
      // A media type left out for another reason is no original for a later one.
      {R"({"application/json": {"schema": {"$ref": "#/nowhere"}}, "application/json;q=1": {"schema": {}}})",
       {"application/json;q=1"},
       {}},
      // Without a schema there is nothing to record.
      {R"({"application/json": {}, "text/plain": {"example": 1}, "image/png": 5})", {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<BuildError> errors;
    auto bodies = content_of(R"({"content": )" + c.content + "}", errors);
    EXPECT_EQ(media_types(bodies), c.kept) << c.content;
    std::vector<std::string> texts;
    for (const BuildError& error : errors) {
      // Only invalid_value errors are compared, so the reference failure in the fourth case is
      // left out.
      if (error.kind != Kind::invalid_value) continue;
      EXPECT_EQ(error.member, "content");
      texts.push_back(error.text);
    }
    EXPECT_EQ(texts, c.texts) << c.content;
  }
}

TEST(BuildContent, ResponsesWithoutContentHaveNoBodies) {
  // A response that isn't an object, lacks "content", or has a content that isn't a non-empty
  // object yields no bodies and no errors.
  for (const char* response : {R"("text")", R"({})", R"({"content": []})", R"({"content": {}})", R"([1])"}) {
    std::vector<BuildError> errors;
    EXPECT_TRUE(content_of(response, errors).empty()) << response;
    EXPECT_TRUE(errors.empty()) << response;
  }
}

// Keys are visited in sorted order: application/json fails hydration on its missing reference, and
// application/xml fails validator construction on the unknown type. Only text/plain stays, with
// its referenced schema copied in.
TEST(BuildContent, SchemaFailuresLeaveTheMediaTypeOut) {
  std::vector<BuildError> errors;
  auto bodies = content_of(R"({"content": {
      "application/json": {"schema": {"$ref": "#/components/schemas/Missing"}},
      "application/xml": {"schema": {"type": "strnig"}},
      "text/plain": {"schema": {"$ref": "#/components/schemas/Name"}}}})",
                           errors, R"({"components": {"schemas": {"Name": {"type": "string"}}}})");
  EXPECT_EQ(media_types(bodies), (std::vector<std::string>{"text/plain"}));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].kind, Kind::hydration_failed);
  EXPECT_EQ(errors[0].text, "#/components/schemas/Missing");
  EXPECT_EQ(errors[1].kind, Kind::validator_failed);
  // The referenced schema was copied in and its keyword sits at its own pointer.
  EXPECT_TRUE(bodies[0].keywords.contains("/components/schemas/Name/type"));
  EXPECT_TRUE(bodies[0].validator.has_value());
}

TEST(BuildContent, MarksEntriesByMediaType) {
  struct Case {
    std::string media_type;
    std::string schema;
    std::vector<std::pair<std::string, std::string>> codes;  // pointer -> entry_code
  };
  const std::string pattern_schema = R"({"type": "string", "pattern": "["})";
  const std::string binary = R"({"type": "string", "format": "binary"})";
  // application/json and application/problem+json give the same codes. The other JSON and XML
  // types keep "/type" at "0/0", and types that can't be traced give "4/1" for every pointer
  // checked. The last three cases check codes at the schema root ("") and at nested pointers.
  const std::vector<Case> cases = {
      {"application/json", pattern_schema, {{"/type", "0/0"}, {"/pattern", "4/0"}}},
      {"application/problem+json", pattern_schema, {{"/type", "0/0"}, {"/pattern", "4/0"}}},
      {"application/vnd.api+json", pattern_schema, {{"/type", "0/0"}}},
      {"application/xml", pattern_schema, {{"/type", "0/0"}}},
      {"text/xml", pattern_schema, {{"/type", "0/0"}}},
      // Nothing of these can be traced: every entry says so, the invalid pattern included.
      {"text/plain", pattern_schema, {{"/type", "4/1"}, {"/pattern", "4/1"}}},
      {"application/atom+xml", pattern_schema, {{"/type", "4/1"}}},
      {"application/x-www-form-urlencoded", pattern_schema, {{"/type", "4/1"}}},
      {"multipart/form-data", pattern_schema, {{"/type", "4/1"}}},
      {"application/json", binary, {{"", "3/1"}, {"/type", "0/1"}, {"/format", "0/1"}}},
      {"application/octet-stream", binary, {{"", "4/1"}, {"/type", "4/1"}, {"/format", "4/1"}}},
      {"application/json",
       R"({"type": "object", "propertyNames": {"type": "string"}})",
       {{"/type", "0/0"}, {"/propertyNames/type", "0/1"}, {"/propertyNames", "3/1"}}},
  };
  for (const Case& c : cases) {
    std::vector<BuildError> errors;
    auto bodies =
        content_of(R"({"content": {")" + c.media_type + R"(": {"schema": )" + c.schema + "}}}", errors);
    ASSERT_EQ(bodies.size(), 1u) << c.media_type;
    EXPECT_TRUE(errors.empty());
    for (const auto& [pointer, code] : c.codes) {
      EXPECT_EQ(entry_code(bodies[0].keywords, pointer), code)
          << c.media_type << " " << c.schema << " " << pointer;
    }
    // Equal to the key here, because every key is already lower-case and has no parameters.
    EXPECT_EQ(bodies[0].media_type, c.media_type);
  }
}

TEST(BuildContent, KeepsTheKeyAsWrittenAndTheEssence) {
  std::vector<BuildError> errors;
  // The key mixes letter cases and has a parameter, so the text as written, the lower-cased
  // essence and a parameter lookup can be compared separately.
  auto bodies = content_of(R"({"content": {"Application/XML; Charset=UTF-8": {"schema": {
      "type": "object", "xml": {"name": "thing"}, "properties": {"id": {"type": "integer", "xml": {"attribute": true}}}}},
      "application/json": {"schema": {"type": "object", "xml": {"name": "thing"}}}}})",
                           errors);
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(bodies[0].parsed.text, "Application/XML; Charset=UTF-8");
  EXPECT_EQ(bodies[0].media_type, "application/xml");
  EXPECT_EQ(*bodies[0].parsed.parameter("charset"), "UTF-8");
  // Hints are taken before validator construction strips the "xml" members.
  EXPECT_EQ(bodies[0].xml_hints->at("").name, "thing");
  EXPECT_TRUE(bodies[0].xml_hints->at("id").attribute);
  EXPECT_EQ(bodies[0].schema->find("xml"), nullptr);
  EXPECT_EQ(bodies[0].hits, 0u);
  EXPECT_EQ(bodies[0].keywords.presence_count, 0u);
  // A response is decoded only as its own media type: JSON bodies never read hints.
  EXPECT_EQ(bodies[1].media_type, "application/json");
  // xml_hints is dereferenced for a JSON body too: it holds an empty map rather than nothing.
  EXPECT_TRUE(bodies[1].xml_hints->empty());
}

TEST(MediaTypes, JsonTestIsExactOnTypeAndSubtype) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"text/json", true},         {"application/json", true},     {"application/x-json", true},
      {"application/jwt", true},   {"application/jose+jwe", true}, {"application/problem+json", true},
      {"application/+json", true}, {"text/x-json", false},         {"application/json-patch", false},
      {"application/yaml", false}, {"application/jose", false},    {"text/problem+json", false},
      {"image/json", false},       {"application/xml", false},     {"application/jsonx", false},
  };
  // The test splits the text at its first slash into type and subtype. Among the contrasts,
  // "application/x-json" and "application/problem+json" pass, while "text/x-json",
  // "text/problem+json" and "application/jsonx" fail.
  for (const auto& [text, expected] : cases) {
    auto slash = text.find('/');
    EXPECT_EQ(is_json_media_type(text.substr(0, slash), text.substr(slash + 1)), expected) << text;
  }
  EXPECT_TRUE(is_xml_media_type("application", "xml"));
  EXPECT_TRUE(is_xml_media_type("text", "xml"));
  // Only the exact subtype "xml" under application or text counts, so "atom+xml" does not.
  EXPECT_FALSE(is_xml_media_type("application", "atom+xml"));
  EXPECT_FALSE(is_xml_media_type("image", "xml"));
}

TEST(MediaTypes, SpecificityCountsTheNamedParts) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"*/*", 0}, {"image/*", 1}, {"*/json", 1}, {"application/json", 2}, {"text/plain; q=*", 2}};
  // Counts the parts that are not wildcards; parameters don't count, so "text/plain; q=*" still
  // scores 2.
  for (const auto& [text, expected] : cases) {
    ContentCoverage content;
    content.parsed = http::parse_media_type(text).value();
    EXPECT_EQ(media_range_specificity(content), expected) << text;
  }
}
