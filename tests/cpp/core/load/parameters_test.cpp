/*
 * Tests that turn OpenAPI 3.0 and Swagger 2 parameter objects into parameter records, or into
 * build errors. The local `build` helper wraps `build_parameter` with a fresh `RefResolver` over
 * one shared components document. The parameterised suites check either the record's location,
 * style or collection format, schema and decoding, or a compact error text made by `describe`. The
 * remaining tests check keyword coverage marks (as `entry_code` strings) by location and media
 * type, the reserved-header and plain-text media type rules, property encodings, form body marks,
 * `minLength` tracing and walk failures.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "builders_fixture.h"
#include "core/load/parameter_coverage.h"
#include "core/load/parameter_rules.h"
#include "core/load/parameters.h"
#include "core/load/ref_resolver.h"
#include "core/load/schema_coverage.h"
#include "json/writer.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::testing;
using Kind = BuildError::Kind;
using Draft = jsonschema::Draft;

namespace {

// Result of one `build` call: `build` fills exactly one of the two members, never both.
struct Built {
  std::optional<Parameter> parameter;
  std::optional<BuildError> error;
};

// One document serves both dialects: `components/schemas` holds OpenAPI 3 reference targets and
// `definitions` holds Swagger 2 targets. `Id` carries `minLength` 1, which the path-marking cases
// reach through a reference.
const char* const kComponents = R"({"openapi": "3.0.3",
  "components": {"schemas": {"Id": {"type": "string", "minLength": 1}, "Num": {"type": "integer"}}},
  "definitions": {"Pet": {"type": "object", "properties": {"name": {"type": "string"}}}}})";

// `form` and `body` are stored on the resolver before `build_parameter` runs, so the parameter
// sees them as its context. Only Swagger body parameters in the tests below use them. The
// `Expected` result is moved into whichever member matches its state.
Built build(std::string_view parameter, SchemaDialect dialect, std::optional<std::string> form = std::nullopt,
            std::string body = "application/json") {
  // The document is parsed once for the whole test binary. The resolver is rebuilt on every call,
  // so media types set for one case cannot leak into the next.
  static const json::Value document = parse(kComponents);
  RefResolver resolver(document, dialect, std::nullopt);
  resolver.form_media_type = std::move(form);
  resolver.body_media_type = std::move(body);
  auto built = build_parameter(resolver, parse(parameter));
  Built out;
  if (built) {
    out.parameter = std::move(built).value();
  } else {
    out.error = std::move(built).error();
  }
  return out;
}

// "numeric/explode/style/types" of a decoding.
std::string decoding_text(AllowedTypes decoding) {
  // In the cases below the last field reads as a type bitmask: 2 boolean, 4 integer, 16 string, 32
  // array, 64 object, and 127 for an empty schema. For example, `["string", "null"]` gives 17, so
  // null is 1. The first field is 1 only where every string value is digits, as with the `^\d+$`
  // pattern or an enum of `"1"` and `"2"`.
  return std::to_string(decoding.numeric) + "/" + std::to_string(decoding.explode) + "/" +
         std::to_string(static_cast<int>(decoding.style)) + "/" + std::to_string(decoding.types);
}

// "kind member text type_set"; a validator failure as its kind alone (its text is the location the
// validator names).
std::string describe(const BuildError& error) {
  // For example, `"in": "Path"` becomes "2 in Path 0": kind 2, member "in", the offending text,
  // and an empty type set. A missing `name` becomes "0 name  16", with no text and the string bit
  // as the expected type.
  if (error.kind == BuildError::Kind::validator_failed) return "validator_failed";
  return std::to_string(static_cast<int>(error.kind)) + " " + error.member + " " + error.text + " " +
         std::to_string(error.type_set);
}

}  // namespace

// A case expects an error exactly when `error` is non-empty. The record fields are then ignored
// and left at their defaults.
struct OpenApiParameterCase {
  std::string name;
  std::string parameter;
  // Either the record...
  ParameterLocation location = ParameterLocation::query;
  ParameterStyle style = ParameterStyle::simple;
  bool explode = false;
  std::string decoding;
  // ...or the error, as `describe` writes it.
  std::string error;
};

class OpenApiParameterTest : public ::testing::TestWithParam<OpenApiParameterCase> {};

// Every case is built in the OpenAPI 3.0 dialect with no form media type and the default JSON body
// type.
TEST_P(OpenApiParameterTest, BuildsRecordOrError) {
  const OpenApiParameterCase& c = GetParam();
  Built built = build(c.parameter, SchemaDialect::openapi30);
  if (!c.error.empty()) {
    ASSERT_TRUE(built.error) << c.parameter;
    EXPECT_EQ(describe(*built.error), c.error);
    return;
  }
  // If no record came back, the message dereferences the error, which `build` always sets in that
  // case.
  ASSERT_TRUE(built.parameter) << describe(*built.error);
  const Parameter& p = *built.parameter;
  EXPECT_EQ(p.location, c.location);
  // An OpenAPI 3 build must yield the `OpenApiForm` alternative. The assertion stops before `form`
  // is dereferenced when another alternative is held.
  const auto* form = std::get_if<OpenApiForm>(&p.form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->style, c.style);
  EXPECT_EQ(form->explode, c.explode);
  EXPECT_EQ(decoding_text(p.decoding), c.decoding);
  EXPECT_TRUE(p.validator.has_value());
  // No case here is expected to mark every keyword, and none records presence entries.
  EXPECT_FALSE(p.keywords.all_covered);
  EXPECT_EQ(p.keywords.presence_count, 0u);
}

using L = ParameterLocation;
using S = ParameterStyle;

// The defaults differ by location: path and header use simple without explode, while query and
// cookie use form with explode. A non-string style falls back to the default, and a header ignores
// any style. Error kinds seen here are 0 for a missing member, 1 for a member of the wrong JSON
// type and 2 for a bad value. Kind 10 means an unresolved reference and carries the reference as
// its text. `UnresolvedSchema` also has a bad style, yet reports the reference, so the schema is
// resolved before the style is checked.
INSTANTIATE_TEST_SUITE_P(
    Parameters, OpenApiParameterTest,
    ::testing::Values(
        OpenApiParameterCase{"PathDefaults", R"({"name": "id", "in": "path", "schema": {"type": "integer"}})",
                             L::path, S::simple, false, "0/1/0/4"},
        OpenApiParameterCase{"QueryDefaults",
                             R"({"name": "id", "in": "query", "schema": {"type": "integer"}})", L::query,
                             S::form, true, "0/1/0/4"},
        OpenApiParameterCase{
            "QuerySpaceDelimited",
            R"({"name": "q", "in": "query", "style": "spaceDelimited", "schema": {"type": "array"}})",
            L::query, S::space_delimited, false, "0/1/0/32"},
        OpenApiParameterCase{
            "QueryDeepObjectExploded",
            R"({"name": "q", "in": "query", "style": "deepObject", "explode": true, "schema": {}})", L::query,
            S::deep_object, true, "0/1/0/127"},
        OpenApiParameterCase{"QueryStyleNotAString",
                             R"({"name": "q", "in": "query", "style": 3, "schema": {}})", L::query, S::form,
                             true, "0/1/0/127"},
        OpenApiParameterCase{"PathLabel", R"({"name": "p", "in": "path", "style": "label", "schema": {}})",
                             L::path, S::label, false, "0/1/0/127"},
        OpenApiParameterCase{
            "PathMatrixExploded",
            R"({"name": "p", "in": "path", "style": "matrix", "explode": true, "schema": {}})", L::path,
            S::matrix, true, "0/1/0/127"},
        OpenApiParameterCase{
            "HeaderIgnoresStyle",
            R"({"name": "X-A", "in": "header", "style": "bogus", "schema": {"type": ["string", "null"]}})",
            L::header, S::simple, false, "0/1/0/17"},
        OpenApiParameterCase{"CookieExplodes",
                             R"({"name": "c", "in": "cookie", "schema": {"type": "boolean"}})", L::cookie,
                             S::form, true, "0/1/0/2"},
        OpenApiParameterCase{
            "NumericString",
            R"({"name": "n", "in": "query", "schema": {"type": "string", "pattern": "^\\d+$"}})", L::query,
            S::form, true, "1/1/0/16"},
        OpenApiParameterCase{"ReferencedSchema",
                             R"({"name": "n", "in": "path", "schema": {"$ref": "#/components/schemas/Num"}})",
                             L::path, S::simple, false, "0/1/0/4"},
        OpenApiParameterCase{"NotAnObject", R"("id")", L::query, S::simple, false, "", "0 name  16"},
        OpenApiParameterCase{"EmptyObject", R"({})", L::query, S::simple, false, "", "0 name  16"},
        OpenApiParameterCase{"NameNotAString", R"({"name": 1, "in": "query"})", L::query, S::simple, false,
                             "", "1 name  16"},
        OpenApiParameterCase{"NoIn", R"({"name": "a"})", L::query, S::simple, false, "", "0 in  16"},
        OpenApiParameterCase{"InNotAString", R"({"name": "a", "in": ["query"]})", L::query, S::simple, false,
                             "", "1 in  16"},
        OpenApiParameterCase{"InCapitalised", R"({"name": "a", "in": "Path", "schema": {}})", L::query,
                             S::simple, false, "", "2 in Path 0"},
        OpenApiParameterCase{"BodyIsNoOpenApi3Location", R"({"name": "a", "in": "body", "schema": {}})",
                             L::query, S::simple, false, "", "2 in body 0"},
        OpenApiParameterCase{"EmptyIn", R"({"name": "a", "in": ""})", L::query, S::simple, false, "",
                             "2 in  0"},
        OpenApiParameterCase{
            "ContentInsteadOfSchema",
            R"({"name": "a", "in": "query", "content": {"application/json": {"schema": {}}}})", L::query,
            S::simple, false, "", "0 schema  0"},
        OpenApiParameterCase{"UnresolvedSchema",
                             R"({"name": "a", "in": "query", "style": "bad", "schema": {"$ref": "#/nope"}})",
                             L::query, S::simple, false, "", "10  #/nope 0"},
        OpenApiParameterCase{"QueryStyleCase",
                             R"({"name": "a", "in": "query", "style": "Form", "schema": {}})", L::query,
                             S::simple, false, "", "2 style Form 0"},
        OpenApiParameterCase{"PathStyleOfQuery",
                             R"({"name": "a", "in": "path", "style": "form", "schema": {}})", L::query,
                             S::simple, false, "", "2 style form 0"},
        OpenApiParameterCase{"ExplodeAsText",
                             R"({"name": "a", "in": "query", "explode": "true", "schema": {}})", L::query,
                             S::simple, false, "", "1 explode  2"},
        OpenApiParameterCase{"UnknownTypeName",
                             R"({"name": "a", "in": "query", "schema": {"type": "strnig"}})", L::query,
                             S::simple, false, "", "validator_failed"}),
    [](const auto& info) { return info.param.name; });

// `schema` holds the record's schema after building, compared as compact JSON. `error`, when
// non-empty, replaces every record check.
struct SwaggerParameterCase {
  std::string name;
  std::string parameter;
  ParameterLocation location = ParameterLocation::query;
  CollectionFormat format = CollectionFormat::csv;
  std::string schema;  // compact JSON of the record's schema
  std::string decoding;
  std::string error;
};

class SwaggerParameterTest : public ::testing::TestWithParam<SwaggerParameterCase> {};

// Every case is built in the Swagger 2 dialect. A record must carry the `SwaggerForm` alternative
// with the expected collection format.
TEST_P(SwaggerParameterTest, BuildsRecordOrError) {
  const SwaggerParameterCase& c = GetParam();
  Built built = build(c.parameter, SchemaDialect::swagger2);
  if (!c.error.empty()) {
    ASSERT_TRUE(built.error) << c.parameter;
    EXPECT_EQ(describe(*built.error), c.error);
    return;
  }
  ASSERT_TRUE(built.parameter) << describe(*built.error);
  const Parameter& p = *built.parameter;
  EXPECT_EQ(p.location, c.location);
  const auto* form = std::get_if<SwaggerForm>(&p.form);
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->collection_format, c.format);
  // The expected texts list members alphabetically, whatever their order in the input. For
  // example, `items` comes before `type`.
  EXPECT_EQ(json::write_compact(p.schema), c.schema);
  EXPECT_EQ(decoding_text(p.decoding), c.decoding);
  EXPECT_TRUE(p.validator.has_value());
}

using F = CollectionFormat;

// `name`, `in`, `default`, `required` and `description` never reach the schema. `collectionFormat`
// is dropped from it, except for formData parameters, where it stays. `multi` is refused on path
// and header. A non-string format falls back to csv, and the schema is then `{}`. A referenced
// `items` target is copied into the schema under `definitions`. A `type` given as an object is
// copied as written, and the validator then fails.
INSTANTIATE_TEST_SUITE_P(
    Parameters, SwaggerParameterTest,
    ::testing::Values(
        SwaggerParameterCase{
            "QueryDropsNonSchemaMembers",
            R"({"name": "q", "in": "query", "type": "string", "default": "x", "required": true,
                                 "description": "d"})",
            L::query, F::csv, R"({"type":"string"})", "0/1/0/16"},
        SwaggerParameterCase{"QueryMulti",
                             R"({"name": "q", "in": "query", "type": "array", "items": {"type": "integer"},
                                 "collectionFormat": "multi"})",
                             L::query, F::multi, R"({"items":{"type":"integer"},"type":"array"})",
                             "0/1/0/32"},
        SwaggerParameterCase{"PathPipes",
                             R"({"name": "p", "in": "path", "type": "array", "collectionFormat": "pipes"})",
                             L::path, F::pipes, R"({"type":"array"})", "0/1/0/32"},
        SwaggerParameterCase{"HeaderSsvNullable",
                             R"({"name": "h", "in": "header", "type": "string", "collectionFormat": "ssv",
                                 "x-nullable": true, "enum": ["1", "2"]})",
                             L::header, F::ssv, R"({"enum":["1","2"],"type":"string","x-nullable":true})",
                             "1/1/0/16"},
        SwaggerParameterCase{"FormFile", R"({"name": "f", "in": "formData", "type": "file"})", L::form_data,
                             F::csv, R"({"type":"file"})", "0/1/0/127"},
        SwaggerParameterCase{"FormKeepsCollectionFormatInSchema",
                             R"({"name": "f", "in": "formData", "type": "array", "collectionFormat": "tsv",
                                 "items": {"type": "string"}})",
                             L::form_data, F::tsv,
                             R"({"collectionFormat":"tsv","items":{"type":"string"},"type":"array"})",
                             "0/1/0/32"},
        SwaggerParameterCase{"FormTypeIsCopiedAsWritten",
                             R"({"name": "f", "in": "formData", "type": {"$ref": "#/definitions/Pet"}})",
                             L::form_data, F::csv, "", "", "validator_failed"},
        SwaggerParameterCase{"MultiOnPath",
                             R"({"name": "p", "in": "path", "type": "string", "collectionFormat": "multi"})",
                             L::path, F::csv, "", "", "2 collectionFormat multi 0"},
        SwaggerParameterCase{"MultiOnHeader", R"({"name": "h", "in": "header", "collectionFormat": "multi"})",
                             L::header, F::csv, "", "", "2 collectionFormat multi 0"},
        SwaggerParameterCase{"FormatCase", R"({"name": "q", "in": "query", "collectionFormat": "CSV"})",
                             L::query, F::csv, "", "", "2 collectionFormat CSV 0"},
        SwaggerParameterCase{"FormatNotAString", R"({"name": "q", "in": "query", "collectionFormat": 1})",
                             L::query, F::csv, "{}", "0/1/0/127"},
        SwaggerParameterCase{"CookieIsNoSwaggerLocation", R"({"name": "c", "in": "cookie"})", L::query,
                             F::csv, "", "", "2 in cookie 0"},
        SwaggerParameterCase{"BodyWithoutSchema", R"({"name": "b", "in": "body"})", L::body, F::csv, "", "",
                             "0 schema  0"},
        SwaggerParameterCase{
            "ItemsReferenceHydrated",
            R"({"name": "q", "in": "query", "type": "array", "items": {"$ref": "#/definitions/Pet"}})",
            L::query, F::csv,
            R"({"definitions":{"Pet":{"properties":{"name":{"type":"string"}},"type":"object"}},)"
            R"("items":{"$ref":"#/definitions/Pet"},"type":"array"})",
            "0/1/0/32"}),
    [](const auto& info) { return info.param.name; });

// The body media type comes from the resolver, not from the parameter. The decoding stays empty,
// and XML hints still come from the referenced `Pet`, giving "name" the string type.
TEST(SwaggerBody, TakesMediaTypesFromTheContext) {
  Built built = build(R"({"name": "pet", "in": "body", "schema": {"$ref": "#/definitions/Pet"}})",
                      SchemaDialect::swagger2, std::nullopt, "application/xml");
  ASSERT_TRUE(built.parameter);
  const Parameter& p = *built.parameter;
  EXPECT_EQ(p.location, L::body);
  EXPECT_EQ(p.name, "pet");
  EXPECT_EQ(p.media_type, "application/xml");
  EXPECT_EQ(p.decoding, AllowedTypes{});
  EXPECT_EQ(p.property_encodings.size(), 0u);  // "$ref" at the top is not followed
  EXPECT_EQ(xml_hint_types(p.xml_hints, "name"), jcover::kTypeString);
}

// Codes are the two numbers that `entry_code` writes for an entry, and "-" means no entry exists
// at that pointer. A binary string always gets the root mark "3/1". A multipart body keeps those
// marks and adds the walked keywords. With no form media type an object body is marked "0/0"
// throughout, whereas a URL-encoded or multipart form marks its `type` entries "0/1".
TEST(SwaggerBody, MarksByFormMediaType) {
  struct Case {
    std::optional<std::string> form;
    std::string schema;
    std::vector<std::pair<std::string, std::string>> codes;
    // For example, the two binary-string cases expect exactly three entries: the root, `/type` and
    // `/format`.
    std::size_t entries = 0;  // 0: not checked
  };
  const std::string binary = R"({"type": "string", "format": "binary"})";
  const std::string object =
      R"({"type": "object", "properties": {"n": {"type": "string", "maxLength": 3}, "k": {"type": "integer"}}})";
  const std::vector<Case> cases = {
      // Nothing but a binary string: the three marks, no walk.
      {std::nullopt, binary, {{"", "3/1"}, {"/type", "0/1"}, {"/format", "0/1"}}, 3},
      {"application/json", binary, {{"", "3/1"}}, 3},
      // Multipart: the marks stay and the walk adds the rest.
      {"multipart/form-data",
       R"({"type": "string", "format": "binary", "description": "f"})",
       {{"", "3/1"}, {"/type", "0/1"}, {"/format", "0/1"}, {"/description", "-"}}},
      {"multipart/form-data",
       object,
       {{"/type", "0/1"},
        {"/properties/n/type", "0/1"},
        {"/properties/n/maxLength", "0/0"},
        {"/properties/k/type", "0/0"}}},
      {"application/x-www-form-urlencoded",
       object,
       {{"/type", "0/1"}, {"/properties/n/type", "0/1"}, {"/properties/k/type", "0/0"}}},
      {std::nullopt, object, {{"/type", "0/0"}, {"/properties/n/type", "0/0"}}},
      {"text/plain", R"({"type": "string", "maxLength": 3})", {{"/type", "0/1"}, {"/maxLength", "0/0"}}},
      {"text/plain", binary, {{"", "3/1"}, {"/type", "0/1"}}},
      {"application/x-www-form-urlencoded",
       R"({"type": "array", "minItems": 1, "items": {}})",
       {{"/type", "0/1"}, {"/minItems", "0/1"}}},
  };
  for (const Case& c : cases) {
    // The schema text is spliced into the body parameter JSON, so each case must be a complete
    // JSON value.
    Built built =
        build(R"({"name": "b", "in": "body", "schema": )" + c.schema + "}", SchemaDialect::swagger2, c.form);
    ASSERT_TRUE(built.parameter) << c.schema;
    for (const auto& [pointer, code] : c.codes) {
      EXPECT_EQ(entry_code(built.parameter->keywords, pointer), code)
          << c.form.value_or("(none)") << " " << c.schema << " " << pointer;
    }
    // A zero count skips the size check, which only the first two cases set.
    if (c.entries != 0) {
      EXPECT_EQ(built.parameter->keywords.size(), c.entries) << c.schema;
    }
  }
}

// A keyword gets "0/1" only when the location makes it hold for any value sent there. `minLength`
// 1 holds on a path but not in a query, and `minLength` 2 holds nowhere. `minItems` 1 holds for a
// query array but not at 2, and not for a cookie. `minimum` is never marked. A schema reached
// through `$ref` is marked under the target's pointer. A file field is only fully satisfied when
// `type: file` is its sole keyword. Adding `format` turns the root mark to "3/0".
TEST(ParameterMarks, MarkWhatTheLocationCannotViolate) {
  struct Case {
    std::string parameter;
    SchemaDialect dialect;
    std::vector<std::pair<std::string, std::string>> codes;
  };
  const SchemaDialect v3 = SchemaDialect::openapi30;
  const SchemaDialect v2 = SchemaDialect::swagger2;
  const std::vector<Case> cases = {
      {R"({"name": "a", "in": "path", "schema": {"type": "string", "minLength": 1}})",
       v3,
       {{"/minLength", "0/1"}, {"/type", "0/1"}}},
      {R"({"name": "a", "in": "query", "schema": {"type": "string", "minLength": 1}})",
       v3,
       {{"/minLength", "0/0"}, {"/type", "0/1"}}},
      {R"({"name": "a", "in": "path", "type": "string", "minLength": 1})", v2, {{"/minLength", "0/1"}}},
      {R"({"name": "a", "in": "header", "type": "string", "minLength": 1})", v2, {{"/minLength", "0/0"}}},
      {R"({"name": "a", "in": "path", "schema": {"type": "string", "minLength": 2}})",
       v3,
       {{"/minLength", "0/0"}}},
      {R"({"name": "a", "in": "path", "schema": {"$ref": "#/components/schemas/Id"}})",
       v3,
       {{"/components/schemas/Id/minLength", "0/1"}, {"/components/schemas/Id/type", "0/1"}}},
      {R"({"name": "a", "in": "query", "schema": {"type": "array", "minItems": 1, "items": {"type": "integer"}}})",
       v3,
       {{"/type", "0/1"}, {"/minItems", "0/1"}, {"/items/type", "0/0"}}},
      {R"({"name": "a", "in": "query", "schema": {"type": "array", "minItems": 2}})",
       v3,
       {{"/type", "0/1"}, {"/minItems", "0/0"}}},
      {R"({"name": "a", "in": "cookie", "schema": {"type": ["object", "null"], "minItems": 1}})",
       v3,
       {{"/type", "0/1"}, {"/minItems", "0/0"}}},
      {R"({"name": "a", "in": "query", "schema": {"type": "integer", "minimum": 1}})",
       v3,
       {{"/type", "0/0"}, {"/minimum", "0/0"}}},
      // Only a schema with nothing else than an exact "file" type is trivially satisfied.
      {R"({"name": "f", "in": "formData", "type": "file"})", v2, {{"", "3/1"}, {"/type", "0/1"}}},
      {R"({"name": "f", "in": "formData", "type": "file", "format": "binary"})",
       v2,
       {{"", "3/0"}, {"/type", "0/0"}}},
      {R"({"name": "f", "in": "formData", "type": "string", "minLength": 1})",
       v2,
       {{"/type", "0/1"}, {"/minLength", "0/0"}}},
  };
  for (const Case& c : cases) {
    Built built = build(c.parameter, c.dialect);
    // The message dereferences the error, which `build` sets whenever no record came back.
    ASSERT_TRUE(built.parameter) << c.parameter << ": " << describe(*built.error);
    for (const auto& [pointer, code] : c.codes) {
      EXPECT_EQ(entry_code(built.parameter->keywords, pointer), code) << c.parameter << " " << pointer;
    }
  }
}

// A reserved header name turns every entry to polarity 1, except example entries at 0 and
// `/pattern` at "4/0". An enum gets one entry per item, such as `/enum/0`. The same schema on an
// ordinary header name keeps `minimum` at "0/0".
TEST(ParameterMarks, ReservedHeadersAreValidOnlyExceptUntraceableEntries) {
  for (SchemaDialect dialect : {SchemaDialect::openapi30, SchemaDialect::swagger2}) {
    std::string parameter =
        dialect == SchemaDialect::swagger2
            ? R"({"name": "Content-Length", "in": "header", "type": "integer", "minimum": 0, "enum": [1, 2],
                  "pattern": "["})"
            : R"({"name": "Content-Length", "in": "header", "schema": {"type": "integer", "minimum": 0,
                  "enum": [1, 2], "pattern": "[", "example": 1, "anyOf": [{}]}})";
    Built built = build(parameter, dialect);
    ASSERT_TRUE(built.parameter) << describe(*built.error);
    const auto& entries = built.parameter->keywords;
    for (const auto& [pointer, entry] : entries) {
      if (pointer == "/pattern") {
        EXPECT_EQ(entry_code(built.parameter->keywords, pointer), "4/0");
      } else if (entry.kind == jcover::EntryKind::example) {
        EXPECT_EQ(entry.polarity, 0) << pointer;
      } else {
        EXPECT_EQ(entry.polarity, 1) << pointer;
      }
    }
    EXPECT_TRUE(entries.contains("/enum/0"));
  }
  Built ordinary =
      build(R"({"name": "X-Length", "in": "header", "schema": {"type": "integer", "minimum": 0}})",
            SchemaDialect::openapi30);
  EXPECT_EQ(entry_code(ordinary.parameter->keywords, "/minimum"), "0/0");
}

// `build_schema_parameter` is called directly with a bare `SwaggerForm`. The record's schema still
// equals the input, `type` included, while the validator accepts both a number and a string.
TEST(ParameterMarks, FileFieldCompilesWithoutItsType) {
  json::Value schema = parse(R"({"type": "file"})");
  auto built =
      build_schema_parameter(ParameterLocation::form_data, SwaggerForm{}, "f", schema, Draft::draft4);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built.value().schema, schema);
  // A validator with a "type" of "file" would refuse every value.
  EXPECT_TRUE(built.value().validator->is_valid(parse("123")));
  EXPECT_TRUE(built.value().validator->is_valid(parse(R"("x")")));
}

// Matching ignores ASCII case, as with `HOST` and `TRANSFER-ENCODING`. A trailing space, an extra
// suffix, the empty string, or a non-ASCII letter in place of "s" does not match. `Content-Type`
// is not reserved.
TEST(ParameterRules, ReservedHeaders) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"Host", true},           {"TRANSFER-ENCODING", true},
      {"Content-Length", true}, {"content-length2", false},
      {"host ", false},         {"", false},
      {"Content-Type", false},  {"HOST", true},
      {"hoſt", false},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(is_reserved_header(name), expected) << name;
}

// Any `text/` type counts, even with an empty subtype. The exceptions are the json, yaml and xml
// subtypes and the `+json`, `+xml` and `+yaml` suffixes. The type name is matched
// case-sensitively. Once parameters follow a ";", even `text/xml` counts.
TEST(ParameterRules, PlainTextMediaTypes) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"text/plain", true},
      {"text/html", true},
      {"text/csv", true},
      {"text/", true},
      {"text/json", false},
      {"text/yaml", false},
      {"text/xml", false},
      {"text/vnd.a+json", false},
      {"text/a+xml", false},
      {"text/a+yaml", false},
      {"application/text", false},
      {"Text/plain", false},
      {"text/plain; charset=utf-8", true},
      {"text/xml; charset=utf-8", true},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(is_plain_text_media_type(text), expected) << text;
}

// A property without an encoding entry gets the defaults, as "plain" gets "0/1/0/4". A non-string
// style is ignored, so "explicit" keeps style 0 with explode false. An encoding that is not an
// object is ignored. "matrix" and "badtype" get no entry. With no encoding object, six of the
// seven properties get entries.
TEST(ParameterRules, PropertyEncodings) {
  json::Value schema = parse(R"({"type": "object", "properties": {
      "plain": {"type": "integer"},
      "deep": {"type": "object"},
      "piped": {"type": "array"},
      "explicit": {"type": "string", "enum": ["1"]},
      "matrix": {"type": "string"},
      "badtype": {"type": "strnig"},
      "odd": {}}})");
  json::Value encoding = parse(R"({
      "deep": {"style": "deepObject"},
      "piped": {"style": "pipeDelimited", "explode": true},
      "explicit": {"explode": false, "style": 7},
      "matrix": {"style": "matrix"},
      "odd": "not an object"})");
  PropertyEncodings encodings = build_property_encodings(schema, &encoding);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"plain", "0/1/0/4"},     {"deep", "0/0/3/64"}, {"piped", "0/1/2/32"},
      {"explicit", "1/0/0/16"}, {"odd", "0/1/0/127"},
  };
  EXPECT_EQ(encodings.size(), expected.size());
  for (const auto& [name, code] : expected) {
    ASSERT_TRUE(encodings.contains(name)) << name;
    EXPECT_EQ(decoding_text(encodings.at(name)), code) << name;
  }
  // A `$ref` at the top of the schema is not followed, so the properties it points at give no
  // encodings.
  EXPECT_TRUE(
      build_property_encodings(parse(R"({"$ref": "#/x", "x": {"properties": {"a": {}}}})"), nullptr).empty());
  EXPECT_EQ(build_property_encodings(schema, nullptr).size(), 6u);
}

// Unlike property encodings, form body marks follow a top-level reference. Pointers are written
// under the target, with a "/" in a property name escaped as "~1". An `anyOf` of an integer and an
// empty schema is marked "0/1", and the top-level document itself gets no `/type` entry.
TEST(ParameterRules, FormBodyMarksFollowATopReference) {
  json::Value schema = parse(R"({"$ref": "#/components/schemas/Form", "components": {"schemas": {"Form": {
      "type": "object", "properties": {"a/b": {"type": "string"}, "n": {"anyOf": [{"type": "integer"}, {}]}}}}}})");
  jcover::KeywordEntries map;
  mark_form_body_entries(schema, map);
  EXPECT_EQ(entry_code(map, "/components/schemas/Form/type"), "0/1");
  EXPECT_EQ(entry_code(map, "/components/schemas/Form/properties/a~1b/type"), "0/1");
  EXPECT_EQ(entry_code(map, "/components/schemas/Form/properties/n/anyOf"), "0/1");
  EXPECT_EQ(entry_code(map, "/type"), "-");

  jcover::KeywordEntries unresolved;
  // Even when the reference does not resolve, the sibling `type` is marked under the reference's
  // own path, `/missing/type`.
  mark_form_body_entries(parse(R"({"$ref": "#/missing", "type": "object"})"), unresolved);
  EXPECT_EQ(entry_code(unresolved, "/missing/type"), "0/1");
  jcover::KeywordEntries array_type;
  // A `type` written as an array yields no marks at all.
  mark_form_body_entries(parse(R"({"type": ["object"]})"), array_type);
  EXPECT_TRUE(array_type.empty());
}

// Only a `minLength` that is exactly the integer 1 is marked. `1e0`, `1.0`, `2`, `"1"`, `-1` and
// an oversized integer are not. References are followed along a chain, as `"##/d/A"` still reaches
// `/d/B`. A cycle back to the root, or a reference that does not resolve, marks nothing, even with
// a sibling `minLength`. A non-string `$ref` is ignored, and the sibling is marked.
TEST(ParameterRules, MinimumLengthFollowsReferencesWithinBounds) {
  struct Case {
    std::string schema;
    std::vector<std::string> marked;
  };
  const std::vector<Case> cases = {
      {R"({"minLength": 1})", {"/minLength"}},
      {R"({"$ref": "##/d/A", "d": {"A": {"$ref": "#/d/B"}, "B": {"minLength": 1}}})", {"/d/B/minLength"}},
      {R"({"$ref": "#/d/A", "d": {"A": {"$ref": "#"}}})", {}},
      {R"({"$ref": "#"})", {}},
      {R"({"$ref": "#/missing", "minLength": 1})", {}},
      {R"({"$ref": 5, "minLength": 1})", {"/minLength"}},
      {R"({"minLength": 1e0})", {}},
      {R"({"minLength": 1.0})", {}},
      {R"({"minLength": 2})", {}},
      {R"({"minLength": "1"})", {}},
      {R"({"minLength": -1})", {}},
      {R"({"minLength": 100000000000000000000000000000001})", {}},
  };
  for (const Case& c : cases) {
    jcover::KeywordEntries map;
    schema_min_length(parse(c.schema), map);
    std::vector<std::string> marked;
    for (const auto& [pointer, entry] : map) marked.emplace_back(pointer);
    EXPECT_EQ(marked, c.marked) << c.schema;
  }
  // Literals JSON text cannot hold, but YAML and Python documents can.
  for (const char* literal : {"+1", "0001", "+0001"}) {
    jcover::KeywordEntries map;
    schema_min_length(json::Value::object({{"minLength", json::Value::number(std::string(literal))}}), map);
    EXPECT_EQ(entry_code(map, "/minLength"), "0/1") << literal;
  }
}

// Hydration and validator construction reject every reference a walk could stumble on in the
// documents tried, but a walk failure still costs only its own schema: it comes back as a
// hydration failure carrying the walk's message, and the map is not to be kept.
TEST(SchemaCoverage, WalkFailuresBecomeHydrationFailures) {
  struct Case {
    std::string schema;
    std::string message;  // empty: the walk succeeds
  };
  const std::vector<Case> cases = {
      {R"({"properties": {"a": {"$ref": "#/definitions/A~"}}, "definitions": {"A~": {}}})",
       "Failed to resolve /definitions/A~"},
      {R"({"items": {"$ref": "#/definitions/A%C3"}})", "Invalid percent encoding"},
      {R"({"items": {"$ref": "#/definitions/A%7E0"}, "definitions": {"A~": {}}})", ""},
  };
  // `walk_schema` returns an error only on failure, and that error must be of the hydration kind
  // with the walk's message. The third case percent-decodes `%7E0` to "~0", which pointer
  // unescaping turns into "~", so it resolves `A~`. A bare "~" in the first case cannot be
  // unescaped, and `%C3` is refused as a percent escape.
  for (const Case& c : cases) {
    jcover::KeywordEntries map;
    auto error = walk_schema(parse(c.schema), Draft::draft4, map);
    if (c.message.empty()) {
      EXPECT_FALSE(error) << c.schema;
      continue;
    }
    ASSERT_TRUE(error) << c.schema;
    EXPECT_EQ(error->kind, Kind::hydration_failed);
    EXPECT_EQ(error->message, c.message);
  }
}
