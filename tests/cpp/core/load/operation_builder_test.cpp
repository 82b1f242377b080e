/*
 * Tests that building a coverage model from OpenAPI 3.x and Swagger 2.0 documents gives each path
 * the expected method entries and each operation its parameters, request bodies, responses and
 * build errors. Most tests feed JSON text through fixture helpers such as parse, load_operation
 * and one_operation, then read the result back with find_operation, find_parameter,
 * parameter_names, entry_code and error_kinds. The results are compared against literal
 * expectations. The last two tests run merge_parameter directly. They check that ParameterList
 * merges into a vector exactly as repeated merge_parameter calls would.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builders_fixture.h"
#include "core/load/model_loader.h"
#include "core/load/operation_builder.h"
#include "core/load/operation_steps.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::testing;
using Kind = BuildError::Kind;
using L = ParameterLocation;

namespace {

// Walks the table in order by calling next_method_operation with one shared position variable
// until it yields an empty result. Each entry's first member is turned into its upper-case name,
// so two keys that map to one method appear twice.
std::vector<std::string> method_names(const MethodTable& table) {
  std::vector<std::string> names;
  std::size_t position = 0;
  while (auto entry = next_method_operation(table, position))
    names.emplace_back(http::method_name(entry->first));
  return names;
}

// Builds the JSON text of a query parameter. For example, query("limit", "integer") gives {"name":
// "limit", "in": "query", "schema": {"type": "integer"}}. The name and type are pasted in
// unescaped.
std::string query(const std::string& name, const std::string& type = "string") {
  return R"({"name": ")" + name + R"(", "in": "query", "schema": {"type": ")" + type + R"("}})";
}

}  // namespace

// Path item /a holds only non-method members and gets no methods. The referenced component's "get"
// is a string and its "put" a number, yet each still yields a bare operation. The component's own
// "summary" and "parameters" add nothing, and none of this is a build error.
TEST(OperationV3, NonMethodMembersMakeNothingAndReferencedNonObjectsMakeBareOperations) {
  CoverageModel model = build_coverage_model(parse(R"({"openapi": "3.0.0",
    "components": {"pathItems": {"P": {"get": "text", "put": 5, "summary": {}, "parameters": [1]}}},
    "paths": {
      "/a": {"summary": {}, "x-internal": {}, "servers": {}, "parameters": []},
      "/u/{id}": {"$ref": "#/components/pathItems/P",
                  "parameters": [{"name": "q", "in": "query", "schema": {}}]}}})"),
                                             std::nullopt, std::nullopt);
  EXPECT_TRUE(method_names(model.find_path("/a")->methods).empty());
  // GET comes before PUT, as the keys appear in the referenced path item.
  EXPECT_EQ(method_names(model.find_path("/u/{id}")->methods), (std::vector<std::string>{"GET", "PUT"}));
  const Operation* get = find_operation(model, "/u/{id}", "GET");
  // q comes from the referring path item's own parameters. path:id is added after it from the
  // "{id}" in the path template.
  EXPECT_EQ(parameter_names(*get), (std::vector<std::string>{"query:q", "path:id"}));
  EXPECT_TRUE(get->tags.empty());
  EXPECT_FALSE(get->response_coverage.has_default);
  EXPECT_EQ(get->response_coverage.default_response.description, "");
  EXPECT_TRUE(model.build_errors.empty());
}

// No "openapi" member is given here. "get" and "GET" still produce two separate entries for the
// same method rather than one replacing the other.
TEST(OperationV3, MethodKeysDifferingInCaseGiveTwoOperations) {
  CoverageModel model = build_coverage_model(parse(R"({"paths": {"/a": {
      "get": {"operationId": "lower", "responses": {"200": {}}}, "GET": {"operationId": "upper"}}}})"),
                                             std::nullopt, std::nullopt);
  EXPECT_EQ(method_names(model.paths.at(0).methods), (std::vector<std::string>{"GET", "GET"}));
  // A lookup by the lower-case name is expected to reach the operation under the "GET" key.
  EXPECT_EQ(find_operation(model, "/a", "get")->operation_id, "upper");
}

// The path level declares query id, keep and a $ref to limit. The operation adds extra, an integer
// id, a header id and a boolean extra.
TEST(OperationV3, OperationParametersReplacePathParametersInPlace) {
  std::string document =
      R"({"openapi": "3.0.0", "components": {"parameters": {"Limit": )" + query("limit", "integer") +
      R"(}}, "paths": {"/p": {"parameters": [)" + query("id") + ", " + query("keep") + R"(,
        {"$ref": "#/components/parameters/Limit"}],
      "get": {"parameters": [)" +
      query("extra") + ", " + query("id", "integer") + R"(, {"name": "id", "in": "header", "schema": {}}, )" +
      query("extra", "boolean") + "]}}}}";
  Loaded loaded = load_operation(document);
  // Operation parameters that match a path-level one by location and name take its slot. A later
  // duplicate inside the operation takes the slot of the earlier one. header:id is a different
  // location, so it is appended.
  EXPECT_EQ(parameter_names(*loaded.operation),
            (std::vector<std::string>{"query:id", "query:keep", "query:limit", "query:extra", "header:id"}));
  const Parameter* id = find_parameter(*loaded.operation, L::query, "id");
  // The replacing definition wins, so id now has the operation's integer schema and extra has its
  // second, boolean schema.
  EXPECT_EQ(json::Value::string("integer"), *id->schema->find("type"));
  const Parameter* extra = find_parameter(*loaded.operation, L::query, "extra");
  EXPECT_EQ(json::Value::string("boolean"), *extra->schema->find("type"));
  EXPECT_TRUE(loaded.model.build_errors.empty());
}

// Each case sets the parameters written in the path template against those the operation declares.
TEST(OperationV3, ImplicitPathParametersFollowTheDeclaredOnes) {
  struct Case {
    std::string path;
    std::string parameters;
    std::vector<std::string> expected;
  };
  const std::string id = R"({"name": "id", "in": "path", "schema": {"type": "integer"}})";
  // Cases, traced: "{}" yields no name. "{a{b}" takes everything up to the first "}". A trailing
  // "{c" with no closing brace still yields c. A repeated "{x}" yields one parameter. A declared
  // path id is not added twice.
  const std::vector<Case> cases = {
      {"/users/{id}/files/{name}", id, {"path:id", "path:name"}},
      {"/users/{id}/files/{name}", "", {"path:id", "path:name"}},
      {"/a/{}", "", {}},
      {"/a/{a{b}/{c", "", {"path:a{b", "path:c"}},
      {"/{x}/{x}", "", {"path:x"}},
      // A query parameter of the same name does not count as declared.
      {"/u/{id}", R"({"name": "id", "in": "query", "schema": {}})", {"query:id", "path:id"}},
      {"/plain", "", {}},
  };
  for (const Case& c : cases) {
    std::string document = R"({"openapi": "3.1.0", "paths": {")" + c.path + R"(": {"get": {"parameters": [)" +
                           c.parameters + "]}}}}";
    Loaded loaded = load_operation(document, c.path);
    ASSERT_NE(loaded.operation, nullptr);
    EXPECT_EQ(parameter_names(*loaded.operation), c.expected) << c.path;
  }
  // A parameter added only from the template gets fixed defaults: simple style, no explode, and a
  // string schema.
  Loaded loaded = load_operation(R"({"openapi": "3.0.0", "paths": {"/f/{name}": {"get": {}}}})", "/f/{name}");
  const Parameter& implicit = loaded.operation->parameters.at(0);
  const auto* form = std::get_if<OpenApiForm>(&implicit.form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->style, ParameterStyle::simple);
  EXPECT_FALSE(form->explode);
  // The decoding rule differs from the form: it allows explode and accepts only strings.
  EXPECT_EQ(implicit.decoding, (AllowedTypes{.explode = true, .types = jcover::kTypeString}));
  EXPECT_EQ(json::Value::string("string"), *implicit.schema->find("type"));
}

// The content map lists text/plain, application/json, application/xml with no schema, text/xml,
// and image/png with nothing.
TEST(OperationV3, RequestBodiesComeLastOnePerMediaType) {
  Loaded loaded = load_operation(one_operation(kOpenApi30, R"({
      "parameters": [{"name": "q", "in": "query", "schema": {}}],
      "requestBody": {"required": true, "content": {
        "text/plain": {"schema": {"type": "string", "maxLength": 3}},
        "application/json": {"schema": {"$ref": "#/components/schemas/Pet"}},
        "application/xml": {"example": "no schema"},
        "text/xml": {"schema": {"$ref": "#/components/schemas/Pet"}},
        "image/png": {}}}})",
                                               R"("components": {"schemas": {"Pet": {"type": "object",
                                                  "properties": {"name": {"type": "string", "xml": {"attribute": true}}}}}},)"));
  // Bodies follow all other parameters, one per media type that has a schema. Media types without
  // a schema give no body. The bodies come out as application/json, text/plain, text/xml, not in
  // document order.
  EXPECT_EQ(
      parameter_names(*loaded.operation),
      (std::vector<std::string>{"query:q", "body:application/json", "body:text/plain", "body:text/xml"}));
  const Parameter* json_body = find_parameter(*loaded.operation, L::body, "application/json");
  EXPECT_EQ(json_body->media_type, "application/json");
  EXPECT_TRUE(std::holds_alternative<OpenApiForm>(json_body->form));
  EXPECT_TRUE(json_body->validator.has_value());
  // A body is decoded only as its own media type: only XML bodies read hints.
  EXPECT_TRUE(json_body->xml_hints->empty());
  EXPECT_TRUE(find_parameter(*loaded.operation, L::body, "text/xml")->xml_hints->at("name").attribute);
  // Keywords reached through the $ref are keyed by their place in the components, not by a pointer
  // relative to the body schema.
  EXPECT_EQ(entry_code(json_body->keywords, "/components/schemas/Pet/type"), "0/0");
  const Parameter* text_body = find_parameter(*loaded.operation, L::body, "text/plain");
  // Inline schema keywords are keyed from the body schema root, and the two keywords here carry
  // different entry codes.
  EXPECT_EQ(entry_code(text_body->keywords, "/type"), "0/1");
  EXPECT_EQ(entry_code(text_body->keywords, "/maxLength"), "0/0");
  EXPECT_TRUE(loaded.model.build_errors.empty());
}

// The urlencoded body's "encoding" gives tags a spaceDelimited style. The multipart body's
// "encoding" is a plain string.
TEST(OperationV3, FormAndMultipartBodiesGetFieldRules) {
  Loaded loaded = load_operation(one_operation(kOpenApi30, R"({"requestBody": {"content": {
      "application/x-www-form-urlencoded": {
        "schema": {"type": "object", "properties": {"tags": {"type": "array"}, "n": {"type": "integer"}}},
        "encoding": {"tags": {"style": "spaceDelimited"}}},
      "multipart/form-data": {
        "schema": {"type": "object", "properties": {"file": {"type": "string", "format": "binary"}}},
        "encoding": "ignored"}}}})"));
  const Parameter* form = find_parameter(*loaded.operation, L::body, "application/x-www-form-urlencoded");
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(entry_code(form->keywords, "/type"), "0/1");
  EXPECT_EQ(entry_code(form->keywords, "/properties/n/type"), "0/0");
  // An explicit encoding style keeps explode off, and the types follow the property's schema type.
  EXPECT_EQ(form->property_encodings.at("tags"),
            (AllowedTypes{.style = ParameterStyle::space_delimited, .types = jcover::kTypeArray}));
  // A property with no encoding entry gets form style with explode on, typed from its schema.
  EXPECT_EQ(form->property_encodings.at("n"),
            (AllowedTypes{.explode = true, .style = ParameterStyle::form, .types = jcover::kTypeInteger}));
  const Parameter* multipart = find_parameter(*loaded.operation, L::body, "multipart/form-data");
  ASSERT_NE(multipart, nullptr);
  EXPECT_EQ(entry_code(multipart->keywords, "/properties/file/type"), "0/1");
  // The multipart property falls back to the same form-style default, even though the string
  // "encoding" sits beside it.
  EXPECT_EQ(multipart->property_encodings.at("file"),
            (AllowedTypes{.explode = true, .style = ParameterStyle::form, .types = jcover::kTypeString}));
}

// Each case sets the requestBody text, with the bodies and the error kinds it should yield.
TEST(OperationV3, RequestBodyReferencesAndTheirErrors) {
  struct Case {
    std::string request_body;
    std::vector<std::string> bodies;
    std::vector<Kind> errors;
  };
  // Cases, traced: content beside a $ref is ignored and the referenced body is used. A missing
  // target, a string target and a numeric $ref each give their own error and no body. An empty
  // object, an array, or an array content give nothing and no error. A misspelled type fails the
  // validator and an unresolvable inner $ref fails hydration, and neither body is kept.
  const std::vector<Case> cases = {
      {R"({"$ref": "#/components/requestBodies/B", "content": {"text/plain": {"schema": {}}}})",
       {"body:application/json"},
       {}},
      {R"({"$ref": "#/components/requestBodies/Missing"})", {}, {Kind::pointer_not_found}},
      {R"({"$ref": "#/components/requestBodies/Text"})", {}, {Kind::invalid_type}},
      {R"({"$ref": 7})", {}, {Kind::non_string_ref}},
      {R"({})", {}, {}},
      {R"([{"content": {}}])", {}, {}},
      {R"({"content": []})", {}, {}},
      {R"({"content": {"application/json": {"schema": {"type": "strnig"}}, "text/plain": {"schema": {"$ref": "#/x"}}}})",
       {},
       {Kind::validator_failed, Kind::hydration_failed}},
  };
  for (const Case& c : cases) {
    Loaded loaded = load_operation(one_operation(kOpenApi30, R"({"requestBody": )" + c.request_body + "}",
                                                 R"("components": {"requestBodies": {"Text": "t",
                                                    "B": {"content": {"application/json": {"schema": {}}}}}},)"));
    EXPECT_EQ(parameter_names(*loaded.operation), c.bodies) << c.request_body;
    EXPECT_EQ(error_kinds(loaded.model), c.errors) << c.request_body;
  }
}

// The path level holds a dangling $ref and an "in" of "Query". GET adds a parameter without a name
// and a response key "bad". PUT has an array for responses.
TEST(OperationV3, ErrorsAreRecordedPerOperationInTheOrderMet) {
  CoverageModel model = build_coverage_model(parse(R"({"openapi": "3.0.0", "paths": {"/p/{id}": {
      "parameters": [{"$ref": "#/missing"}, {"name": "a", "in": "Query", "schema": {}}],
      "get": {"parameters": [{"in": "query"}], "requestBody": {"content": {"json": {"schema": {}}}},
              "responses": {"200": {"content": {"json": {"schema": {}}}}, "bad": {}}},
      "put": {"responses": []}}}})"),
                                             std::nullopt, std::nullopt);
  // Flattens each record to path, method name and kind so the whole sequence compares in one
  // check.
  std::vector<std::tuple<std::string, std::string, Kind>> got;
  for (const BuildErrorRecord& record : model.build_errors) {
    got.emplace_back(record.path, std::string(http::method_name(record.method)), record.error.kind);
  }
  // The request body's media type is not parsed: "json" gives a body named so.
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, Kind>>{
                     {"/p/{id}", "GET", Kind::pointer_not_found},
                     {"/p/{id}", "GET", Kind::invalid_value},
                     {"/p/{id}", "GET", Kind::missing_field},
                     {"/p/{id}", "GET", Kind::invalid_value},
                     {"/p/{id}", "GET", Kind::status_key_char},
                     {"/p/{id}", "PUT", Kind::pointer_not_found},
                     {"/p/{id}", "PUT", Kind::invalid_value},
                     {"/p/{id}", "PUT", Kind::invalid_type},
                 }));
  // The location check is case-sensitive, and the error keeps the rejected text.
  EXPECT_EQ(model.build_errors[1].error.text, "Query");
  EXPECT_EQ(model.build_errors[2].error.member, "name");
  // For a bad status key, the error holds the first offending character, here 'b' from "bad".
  EXPECT_EQ(model.build_errors[4].error.character, static_cast<std::uint32_t>('b'));
  // The faulty parameters are dropped, while the implicit path parameter and the body are still
  // built.
  EXPECT_EQ(parameter_names(*find_operation(model, "/p/{id}", "GET")),
            (std::vector<std::string>{"path:id", "body:json"}));
}

// The schema dialect follows the document's version: 3.1 selects draft 2020-12, 3.0 selects draft
// 4.
TEST(OperationV3, OpenApi31UsesDraft202012) {
  Loaded loaded = load_operation(one_operation(kOpenApi31, R"({"parameters": [
      {"name": "a", "in": "query", "schema": {"type": ["string", "null"], "prefixItems": [{}]}}]})"));
  const Parameter& a = loaded.operation->parameters.at(0);
  EXPECT_EQ(a.validator->draft(), jsonschema::Draft::draft2020_12);
  // The 2020-12-only keyword prefixItems is recorded among the keywords.
  EXPECT_NE(a.keywords.contains("/prefixItems"), false);
  Loaded old = load_operation(one_operation(kOpenApi30, R"({"parameters": [
      {"name": "a", "in": "query", "schema": {"type": "string"}}]})"));
  EXPECT_EQ(old.operation->parameters.at(0).validator->draft(), jsonschema::Draft::draft4);
}

// Each case gives the operation's and the document's "consumes" text, with the expected form and
// body media types.
TEST(OperationV2, ConsumesGivesFormAndBodyMediaTypes) {
  struct Case {
    std::string operation_consumes;  // member text, or empty for none
    std::string document_consumes;
    std::optional<std::string> form;
    std::string body;
  };
  // Cases, traced: body is the first string entry of the operation's array, with non-string
  // entries skipped. body falls back to "application/json" when no string entry is found. A
  // non-array operation member falls back to the document's array. An empty operation array does
  // not fall back. A non-array document member counts as none. form is set only in the cases
  // listed with a value, and then equals body.
  const std::vector<Case> cases = {
      {R"(["multipart/form-data", "application/x-www-form-urlencoded"])", "", "multipart/form-data",
       "multipart/form-data"},
      {R"(["application/x-www-form-urlencoded", "application/json"])", "", std::nullopt,
       "application/x-www-form-urlencoded"},
      {R"(["text/plain"])", "", "text/plain", "text/plain"},
      {R"(["text/json"])", "", std::nullopt, "text/json"},
      {R"([1, "application/xml"])", "", std::nullopt, "application/xml"},
      {R"(["text/plain", 1])", "", std::nullopt, "text/plain"},
      {R"([])", R"(["text/plain"])", std::nullopt, "application/json"},
      {"", "", std::nullopt, "application/json"},
      {R"("application/json")", R"(["application/x-www-form-urlencoded"])",
       "application/x-www-form-urlencoded", "application/x-www-form-urlencoded"},
      {"", R"("text/plain")", std::nullopt, "application/json"},
      {R"([{"a": 1}])", "", std::nullopt, "application/json"},
  };
  for (const Case& c : cases) {
    // An empty case string means the "consumes" member is left out entirely.
    std::string operation =
        c.operation_consumes.empty() ? "{}" : R"({"consumes": )" + c.operation_consumes + "}";
    std::string document =
        c.document_consumes.empty() ? "{}" : R"({"consumes": )" + c.document_consumes + "}";
    ConsumedMediaTypes consumed = consumed_media_types(parse(operation), parse(document));
    EXPECT_EQ(consumed.form, c.form) << operation << " " << document;
    EXPECT_EQ(consumed.body, c.body) << operation << " " << document;
  }
}

// The path-level body parameter pet is shared by three operations. POST consumes urlencoded, PUT
// consumes XML, and PATCH declares nothing.
TEST(OperationV2, BodyAndFormParametersUseTheOperationsMediaTypesOnly) {
  CoverageModel model = build_coverage_model(parse(R"({"swagger": "2.0",
    "definitions": {"Pet": {"type": "object", "properties": {"n": {"type": "string"}}}},
    "paths": {"/a": {
      "parameters": [{"name": "pet", "in": "body", "schema": {"$ref": "#/definitions/Pet"}}],
      "post": {"consumes": ["application/x-www-form-urlencoded"]},
      "put": {"consumes": ["application/xml"]},
      "patch": {}}}})"),
                                             std::nullopt, std::nullopt);
  struct Expected {
    const char* method;
    const char* media_type;
    const char* form_mark;  // entry code of "/definitions/Pet/properties/n/type"
  };
  // Each operation's own consumes sets the body's media type, and PATCH falls back to
  // application/json. Only the urlencoded operation gives the property keyword a different entry
  // code.
  for (const Expected& e :
       {Expected{"POST", "application/x-www-form-urlencoded", "0/1"},
        Expected{"PUT", "application/xml", "0/0"}, Expected{"PATCH", "application/json", "0/0"}}) {
    const Operation* operation = find_operation(model, "/a", e.method);
    const Parameter* pet = find_parameter(*operation, L::body, "pet");
    ASSERT_NE(pet, nullptr) << e.method;
    EXPECT_TRUE(std::holds_alternative<SwaggerForm>(pet->form));
    EXPECT_EQ(pet->media_type, e.media_type) << e.method;
    EXPECT_EQ(entry_code(pet->keywords, "/definitions/Pet/properties/n/type"), e.form_mark) << e.method;
  }
  EXPECT_TRUE(model.build_errors.empty());
}

// Swagger 2.0 input with an OpenAPI 3 requestBody member, four declared parameters, and one
// template name that is not declared.
TEST(OperationV2, BuildsSwaggerParametersAndImplicitOnes) {
  Loaded loaded = load_operation(R"({"swagger": "2.0", "paths": {"/f/{id}/{name}": {"post": {
      "consumes": ["multipart/form-data"],
      "requestBody": {"content": {"application/json": {"schema": {}}}},
      "parameters": [
        {"name": "id", "in": "path", "type": "integer"},
        {"name": "file", "in": "formData", "type": "file"},
        {"name": "tags", "in": "query", "type": "array", "items": {"type": "string"}, "collectionFormat": "multi"},
        {"name": "c", "in": "cookie", "type": "string"}],
      "responses": {"201": {"description": "made"}}}}}})",
                                 "/f/{id}/{name}", "POST");
  // No body comes from requestBody. The cookie parameter is dropped. The undeclared template name
  // is appended after the declared parameters.
  EXPECT_EQ(parameter_names(*loaded.operation),
            (std::vector<std::string>{"path:id", "form_data:file", "query:tags", "path:name"}));
  const Parameter* name = find_parameter(*loaded.operation, L::path, "name");
  const auto* form = std::get_if<SwaggerForm>(&name->form);
  ASSERT_NE(form, nullptr);
  // The implicit Swagger path parameter defaults to csv and is validated with draft 4.
  EXPECT_EQ(form->collection_format, CollectionFormat::csv);
  EXPECT_EQ(name->validator->draft(), jsonschema::Draft::draft4);
  const auto* tags = std::get_if<SwaggerForm>(&find_parameter(*loaded.operation, L::query, "tags")->form);
  ASSERT_NE(tags, nullptr);
  EXPECT_EQ(tags->collection_format, CollectionFormat::multi);
  // "cookie" is not a Swagger location and is reported as an invalid value holding the text.
  EXPECT_EQ(error_kinds(loaded.model), (std::vector<Kind>{Kind::invalid_value}));
  EXPECT_EQ(loaded.model.build_errors[0].error.text, "cookie");
  EXPECT_EQ(loaded.operation->response_coverage.responses.at(0).description, "made");
}

// An operation built from an empty object starts with no parameters, responses, hits or errors,
// and is shadowed by nothing.
TEST(Operation, FreshOperationKeepsItsEmptyState) {
  Loaded loaded = load_operation(one_operation(kOpenApi30, "{}"));
  const Operation& operation = *loaded.operation;
  EXPECT_TRUE(operation.parameters.empty());
  EXPECT_TRUE(operation.response_coverage.responses.empty());
  EXPECT_FALSE(operation.response_coverage.has_default);
  EXPECT_EQ(operation.hits, 0u);
  EXPECT_EQ(operation.first_hit, 0.0);
  EXPECT_TRUE(operation.errors.empty());
  EXPECT_FALSE(operation.shadowed_by);
}

// merge_parameter replaces the first entry with the same location and exact name, in place;
// otherwise it appends.
TEST(MergeParameter, ReplacesTheFirstSameLocationAndNameInPlace) {
  auto make = [](L location, std::string name, std::string media_type = "") {
    Parameter parameter;
    parameter.location = location;
    parameter.name = std::move(name);
    parameter.media_type = std::move(media_type);
    return parameter;
  };
  std::vector<Parameter> parameters;
  // Trace: query id goes in at 0, and header id is appended at 1. query ID differs in case and is
  // appended at 2. The second query id overwrites slot 0. The two body entries share a name, so
  // "again" overwrites slot 3, leaving four entries.
  merge_parameter(parameters, make(L::query, "id", "first"));
  merge_parameter(parameters, make(L::header, "id"));
  merge_parameter(parameters, make(L::query, "ID"));
  merge_parameter(parameters, make(L::query, "id", "second"));
  merge_parameter(parameters, make(L::body, "application/json"));
  merge_parameter(parameters, make(L::body, "application/json", "again"));
  ASSERT_EQ(parameters.size(), 4u);
  EXPECT_EQ(parameters[0].media_type, "second");
  EXPECT_EQ(parameters[1].location, L::header);
  EXPECT_EQ(parameters[2].name, "ID");
  EXPECT_EQ(parameters[3].media_type, "again");
}

// ParameterList searches a short list and indexes a long one: whatever the length, it merges as
// the plain scan of merge_parameter does, before and after the list outgrows the scan, and for a
// list that starts long.
TEST(ParameterList, MergesAsAScanDoesAtEveryLength) {
  // already fills the vector before the list wraps it. names drives the query, path and header
  // merges below.
  struct Case {
    const char* name;
    std::size_t already;  // entries in the list before the ParameterList is made over it
    std::size_t names;    // distinct query names merged, each twice (the second replaces)
  };
  const Case cases[] = {{"short", 0, 5},
                        {"grows past the scan", 0, 40},
                        {"starts long", 30, 10},
                        {"starts long, merges nothing new", 30, 0}};
  for (const Case& c : cases) {
    auto make = [](L location, std::string name, std::string media_type) {
      Parameter parameter;
      parameter.location = location;
      parameter.name = std::move(name);
      parameter.media_type = std::move(media_type);
      return parameter;
    };
    std::vector<Parameter> expected;
    std::vector<Parameter> merged;
    // expected and merged start as equal copies, so any later difference comes from the two merge
    // routes alone.
    for (std::size_t i = 0; i < c.already; ++i) {
      expected.push_back(make(L::header, "h" + std::to_string(i), "old"));
      merged.push_back(make(L::header, "h" + std::to_string(i), "old"));
    }
    // The checks below read merged, so list.merge is expected to write into the vector it was made
    // over.
    ParameterList list(merged);
    auto both = [&](L location, const std::string& name, const std::string& mark) {
      merge_parameter(expected, make(location, name, mark));
      list.merge(make(location, name, mark));
    };
    // First pass adds each query name with mark "first".
    for (std::size_t i = 0; i < c.names; ++i) both(L::query, "q" + std::to_string(i), "first");
    // The same names again, last first, under another location too; and the first header again.
    for (std::size_t i = c.names; i-- > 0;) both(L::query, "q" + std::to_string(i), "second");
    for (std::size_t i = 0; i < c.names; ++i) both(L::path, "q" + std::to_string(i), "path");
    // Replacing h0 checks that entries present before the list was made are also found.
    if (c.already > 0) both(L::header, "h0", "replaced");
    ASSERT_EQ(merged.size(), expected.size()) << c.name;
    for (std::size_t i = 0; i < merged.size(); ++i) {
      EXPECT_EQ(merged[i].location, expected[i].location) << c.name << " " << i;
      EXPECT_EQ(merged[i].name, expected[i].name) << c.name << " " << i;
      EXPECT_EQ(merged[i].media_type, expected[i].media_type) << c.name << " " << i;
    }
    // contains must see the merged query names and no header of those names; h0 is present only
    // when the list started with entries.
    for (std::size_t i = 0; i < c.names; ++i) {
      EXPECT_TRUE(list.contains(L::query, "q" + std::to_string(i))) << c.name;
      EXPECT_FALSE(list.contains(L::header, "q" + std::to_string(i))) << c.name;
    }
    EXPECT_FALSE(list.contains(L::query, "absent")) << c.name;
    EXPECT_EQ(list.contains(L::header, "h0"), c.already > 0) << c.name;
  }
}
