// A full load's observable results, written out as text and compared with a golden file per
// document: the paths and operations, every parameter (with its hydrated schema, keyword map and
// what its validator says about a few instances), every response body and every build error.
// The goldens were first written by the loader before its work was shared between equal
// schemas; any change to what a load yields shows up as the lines that changed. After an
// intended change, VT_UPDATE_GOLDENS=1 rewrites them (see test_support::expect_golden).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/content.h"
#include "core/load/model_loader.h"
#include "core/model.h"
#include "core/response.h"
#include "http/media_type.h"
#include "json/reader.h"
#include "json/writer.h"
#include "test_support.h"
#include "yaml/reader.h"

using namespace vt;
using namespace vt::core;

namespace {

// Lines of text, each indented by its depth.
class Dump {
 public:
  // One line: the fields joined by spaces.
  template <typename... Fields>
  Dump& line(const Fields&... fields) {
    // Indentation is two spaces per level of depth.
    text_.append(2 * depth_, ' ');
    std::string joined;
    ((joined += field(fields), joined += ' '), ...);
    // Each field is followed by one space in the fold; pop_back drops the last, so fields "a" and
    // 1 give "a 1".
    joined.pop_back();
    text_ += joined;
    text_ += '\n';
    return *this;
  }
  // enter and leave must pair up: every block below that enters leaves before returning, so later
  // lines fall back to the outer depth.
  void enter() { ++depth_; }
  void leave() { --depth_; }
  const std::string& text() const { return text_; }

 private:
  static std::string field(std::string_view text) { return std::string(text); }
  static std::string field(const char* text) { return text; }
  static std::string field(const std::string& text) { return text; }
  // Callers cast counts to std::uint64_t and enums to int so each value meets one of these
  // overloads exactly.
  static std::string field(std::uint64_t number) { return std::to_string(number); }
  static std::string field(std::uint32_t number) { return std::to_string(number); }
  static std::string field(int number) { return std::to_string(number); }
  static std::string field(bool flag) { return flag ? "yes" : "no"; }
  // std::to_string prints six decimals, so 1.0 reads "1.000000".
  static std::string field(double number) { return std::to_string(number); }
  // JSON values print in compact form, so a whole schema fits on one line.
  static std::string field(const json::Value& value) { return json::write_compact(value); }

  std::string text_;
  std::size_t depth_ = 0;
};

// The text as a JSON string: quoted, with line breaks and the like escaped.
std::string quote(std::string_view text) {
  // Written through the JSON writer, so a text holding a line break comes out quoted with the
  // break escaped, keeping each dump line a single line.
  return json::write_compact(json::Value::string(std::string(text)));
}

// The text quoted, or "-" when there is none.
std::string or_dash(const std::optional<std::string>& text) { return text ? quote(*text) : "-"; }

// 24 bytes hold "0x", up to 16 hex digits and the terminator.
std::string hex(std::uint64_t number) {
  char buffer[24];
  std::snprintf(buffer, sizeof buffer, "0x%llx", static_cast<unsigned long long>(number));
  return buffer;
}

// FNV-1a: a short stand-in for a long block of text.
std::uint64_t fnv1a(std::string_view text) {
  // The 64-bit FNV offset basis and prime: each byte is xored in, then the hash is multiplied,
  // wrapping modulo 2^64.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The enumerator's name, or its number when `names` does not reach it.
template <typename Enum, std::size_t N>
std::string name_of(Enum value, const char* const (&names)[N]) {
  // Enum value 5 against a five-name table prints "5" rather than reading past the end.
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::to_string(index);
}

// Each table is indexed by enumerator value, so its order must follow the enum's declaration
// order; an enumerator past the end prints as its number.
constexpr const char* kCollectionFormats[] = {"csv", "ssv", "tsv", "pipes", "multi"};
constexpr const char* kEntryKinds[] = {"keyword", "alternative", "example", "schema_node", "untraceable"};
constexpr const char* kPolarities[] = {"both", "valid_only", "invalid_only"};
constexpr const char* kBuildErrorKinds[] = {"missing_field",     "invalid_type",      "invalid_value",
                                            "pointer_not_found", "non_string_ref",    "unsupported_ref",
                                            "file_error",        "status_key_length", "status_key_char",
                                            "validator_failed",  "hydration_failed"};

// A decoding as one number: numeric | explode << 8 | style << 16 | types << 24.
std::uint64_t packed(const AllowedTypes& decoding) {
  // Fields below 256 keep their own byte and types takes the rest: numeric 1, explode 0, style 2
  // and types 4 pack to 0x4020001.
  return static_cast<std::uint64_t>(decoding.numeric) | static_cast<std::uint64_t>(decoding.explode) << 8 |
         static_cast<std::uint64_t>(decoding.style) << 16 | static_cast<std::uint64_t>(decoding.types) << 24;
}

// The containers may iterate in any order; pointers to their entries, sorted by key, give the dump
// one fixed order for the goldens.
template <typename Map>
std::vector<typename Map::const_pointer> sorted_by_key(const Map& map) {
  std::vector<typename Map::const_pointer> items;
  for (const auto& item : map) items.push_back(&item);
  std::sort(items.begin(), items.end(), [](auto a, auto b) { return a->first < b->first; });
  return items;
}

void dump_keywords(Dump& dump, const jcover::KeywordMap& map) {
  // A header line for the whole map, then one indented line per entry.
  dump.line("keywords: presence", map.presence_count, "all covered at", map.all_covered_at, "all covered",
            map.all_covered);
  dump.enter();
  // Indices sorted by pointer text, so the entries print in the same order whatever order the map
  // stores them in.
  std::vector<std::size_t> order(map.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return map.pointer(a) < map.pointer(b); });
  for (std::size_t i : order) {
    const jcover::KeywordEntry entry = map.entry(i);
    // An untraceable entry keeps its reason where the others keep their polarity.
    const std::string polarity =
        entry.kind == jcover::EntryKind::untraceable
            ? jcover::untraceable_reason_word(static_cast<jcover::UntraceableReason>(entry.polarity))
            : name_of(entry.polarity, kPolarities);
    dump.line(quote(map.pointer(i)), name_of(entry.kind, kEntryKinds), polarity, "valid", entry.valid,
              "invalid", entry.invalid, "not applicable", entry.not_applicable, "covered at",
              entry.covered_at);
  }
  dump.leave();
}

// One line per hint, in key order; the name, prefix and namespace print as "-" when absent, and
// types as a number.
void dump_xml_hints(Dump& dump, const XmlHints& hints) {
  for (const auto* item : sorted_by_key(hints)) {
    const XmlHint& hint = item->second;
    dump.line("xml hint", quote(item->first), "name", or_dash(hint.name), "prefix", or_dash(hint.prefix),
              "namespace", or_dash(hint.xml_namespace), "attribute", hint.attribute, "wrapped", hint.wrapped,
              "types", static_cast<std::uint64_t>(hint.types));
  }
}

// Hints are built where bodies can be decoded as XML: Swagger 2.0 bodies (any Content-Type),
// OpenAPI 3 bodies and responses of an XML media type.
bool reads_xml_hints(const Parameter& parameter) {
  // Only body parameters can have hints; Swagger 2.0 bodies always do, while OpenAPI 3 bodies need
  // a media type that parses and is XML, so an unparsable one reads as no hints.
  if (!parameter.is_body()) return false;
  if (std::holds_alternative<SwaggerForm>(parameter.form)) return true;
  auto parsed = http::parse_media_type(parameter.media_type);
  return parsed.ok() && is_xml_media_type(parsed->type, parsed->subtype);
}

// What a validator makes of a handful of instances of every kind.
void dump_validator(Dump& dump, const std::optional<jsonschema::Validator>& validator) {
  // A parameter or body without a validator prints a single line, so the golden records that none
  // was built.
  if (!validator) {
    dump.line("no validator");
    return;
  }
  // Fixed probes covering every JSON type, including strings that look like null and a date; the
  // same list runs against every validator so dumps compare line by line.
  static const std::vector<std::string_view> probes = {"null",
                                                       "true",
                                                       "0",
                                                       "1.5",
                                                       "-3",
                                                       "\"\"",
                                                       "\"x\"",
                                                       "\"null\"",
                                                       "\"2024-01-01\"",
                                                       "[]",
                                                       "[1, \"a\"]",
                                                       "{}",
                                                       R"({"name": "x", "kind": 1})"};
  // The draft is printed as its enum number.
  dump.line("validator: draft", static_cast<int>(validator->draft()), "root keywords",
            static_cast<std::uint64_t>(validator->root_keyword_count()));
  dump.enter();
  for (std::string_view probe : probes) {
    // Each probe is valid JSON, so its parse succeeds; an error the validator returns is printed
    // with where in the instance and in the schema it arose.
    auto error = validator->validate(json::parse_json_text(probe).value());
    if (error) {
      dump.line(std::string(probe) + ":", quote(error->message), "at", quote(error->instance_location), "by",
                quote(error->schema_location));
    } else {
      dump.line(std::string(probe) + ":", "valid");
    }
  }
  dump.leave();
}

void dump_operation(Dump& dump, const Operation& operation) {
  for (const std::string& tag : operation.tags) dump.line("tag", quote(tag));
  dump.line("operation id", or_dash(operation.operation_id), "shadowed by", or_dash(operation.shadowed_by));
  dump.line("deprecated", operation.deprecated, "hits", static_cast<std::uint64_t>(operation.hits));
  // Errors are copied out and sorted, so the golden does not depend on the order the operation
  // holds them in.
  std::vector<std::string> errors(operation.errors.begin(), operation.errors.end());
  std::sort(errors.begin(), errors.end());
  for (const std::string& error : errors) dump.line("error", quote(error));

  // Parameters print in the operation's order, each with its schema, form, encodings, hints,
  // validator probes and keyword map nested one level deeper.
  for (const Parameter& parameter : operation.parameters) {
    dump.line("parameter", parameter_location_word(parameter.location), quote(parameter.name));
    dump.enter();
    // Every parameter is expected to hold a schema, printed compact on one line.
    dump.line("schema", *parameter.schema);
    // What the other form has not reads as its default: style simple, explode no, collection format
    // csv.
    const auto* openapi = std::get_if<OpenApiForm>(&parameter.form);
    const auto* swagger = std::get_if<SwaggerForm>(&parameter.form);
    // Both forms print the same columns, so Swagger 2.0 and OpenAPI 3 parameters line up in the
    // goldens; the decoding prints through packed and hex.
    const OpenApiForm openapi_form = openapi ? *openapi : OpenApiForm{};
    dump.line(openapi ? "openapi3" : "swagger2", "decoding", hex(packed(parameter.decoding)), "style",
              parameter_style_name(openapi_form.style), "explode", openapi_form.explode, "collection format",
              name_of(swagger ? swagger->collection_format : CollectionFormat::csv, kCollectionFormats),
              "media type", quote(parameter.media_type));
    // Property encodings in key order, each as its packed decoding.
    for (const auto* item : sorted_by_key(parameter.property_encodings)) {
      dump.line("encoding", quote(item->first), hex(packed(item->second)));
    }
    // xml_hints is dereferenced only where reads_xml_hints says hints are built.
    if (reads_xml_hints(parameter)) dump_xml_hints(dump, *parameter.xml_hints);
    dump_validator(dump, parameter.validator);
    dump_keywords(dump, parameter.keywords);
    dump.leave();
  }

  // One layout for listed responses and the default one; the lambda writes into dump by reference,
  // so its depth changes are shared with the enclosing lines.
  auto dump_response = [&](std::string_view kind, const ResponseEntry& entry) {
    dump.line(kind, status_pattern_text(entry.pattern), quote(entry.description), "count", entry.count);
    dump.enter();
    for (const ContentCoverage& body : entry.bodies) {
      // The media type as stored and the body's parsed text both print, so a change in either
      // shows.
      dump.line("body", quote(body.media_type), "as written", quote(body.parsed.text), "hits", body.hits);
      dump.enter();
      dump.line("schema", *body.schema);
      // Response bodies read XML hints only when their media type is XML, unlike Swagger 2.0 body
      // parameters.
      if (is_xml_media_type(body.parsed.type, body.parsed.subtype)) dump_xml_hints(dump, *body.xml_hints);
      dump_validator(dump, body.validator);
      dump_keywords(dump, body.keywords);
      dump.leave();
    }
    dump.leave();
  };
  const ResponseCoverage& coverage = operation.response_coverage;
  for (const ResponseEntry& entry : coverage.responses) dump_response("response", entry);
  dump.line("has default", coverage.has_default);
  // The default entry always prints, even when has_default is no.
  dump_response("default response", coverage.default_response);
  // Only the number of unexpected responses is recorded, not their contents.
  dump.line("unexpected responses", static_cast<std::uint64_t>(coverage.unexpected_responses.size()));
}

// The model as text. `condensed` (for big documents) writes each operation as one line, its
// method and a hash of what it would have written, so the golden names the operations that
// changed without holding megabytes.
std::string dump_model(const CoverageModel& model, bool condensed) {
  Dump dump;
  // Paths and methods print in model order; conflicts and unroutable entries in key order;
  // templates and build errors in model order.
  dump.line("base path", or_dash(model.base_path));
  for (const PathItem& item : model.paths) {
    dump.line("path", quote(item.path));
    dump.enter();
    std::size_t position = 0;
    // Same walk as in the documents test: position moves forward per call until no method is left.
    while (auto entry = next_method_operation(item.methods, position)) {
      if (condensed) {
        // A separate Dump at depth 0 makes the hash independent of where the operation sits in the
        // tree; only its method and hash reach the golden.
        Dump operation;
        dump_operation(operation, *entry->second);
        dump.line(http::method_name(entry->first), hex(fnv1a(operation.text())));
        continue;
      }
      dump.line(http::method_name(entry->first));
      dump.enter();
      dump_operation(dump, *entry->second);
      dump.leave();
    }
    dump.leave();
  }
  // Conflicts list the route and each rename in key order.
  for (const auto* item : sorted_by_key(model.conflicts)) {
    dump.line("conflict", quote(item->first), "route", quote(item->second.route));
    dump.enter();
    for (const auto* rename : sorted_by_key(item->second.renames)) {
      dump.line("rename", quote(rename->first), "to", quote(rename->second));
    }
    dump.leave();
  }
  for (const auto* item : sorted_by_key(model.unroutable)) {
    dump.line("unroutable", quote(item->first), unroutable_reason_word(item->second));
  }
  for (const ParsedTemplate& parsed : model.templates) {
    dump.line("template", quote(parsed.path), "segments", static_cast<std::uint64_t>(parsed.segments.size()));
  }
  // Each build error is headed by the path and method it was raised for.
  for (const BuildErrorRecord& record : model.build_errors) {
    const BuildError& error = record.error;
    dump.line("build error", quote(record.path), http::method_name(record.method));
    dump.enter();
    // Every build error prints all its fields, so a change in kind, member, type set or character
    // shows.
    dump.line(name_of(error.kind, kBuildErrorKinds), "member", quote(error.member), "type set",
              static_cast<int>(error.type_set), "character", static_cast<std::uint64_t>(error.character));
    dump.line("text", quote(error.text), "file", quote(error.file));
    dump.line("message", quote(error.message));
    dump.leave();
  }
  return dump.text();
}

// The documents below are small but cover the branches a load can take: one schema in every
// location (path, query, header, reserved header, cookie, form field, bodies of each media
// class, responses), read-only and XML members, refused patterns, meta-schema failures, broken
// references and malformed members.
constexpr std::string_view kSwagger2Mixed = R"({
  "swagger": "2.0",
  "basePath": "/v1/",
  "consumes": ["application/json"],
  "definitions": {
    "Pet": {"type": "object", "required": ["name", "id"], "xml": {"name": "pet"},
            "properties": {"id": {"type": "integer", "format": "int64", "readOnly": true},
                           "name": {"type": "string", "minLength": 1, "pattern": "^[a-z]+$", "xml": {"attribute": true}},
                           "tag": {"$ref": "#/definitions/Tag"},
                           "code": {"type": "string", "pattern": "(unclosed"},
                           "photos": {"type": "array", "items": {"type": "string", "format": "binary"},
                                      "xml": {"wrapped": true}}}},
    "Tag": {"type": "string", "enum": ["a", "b"], "example": "a", "x-nullable": false},
    "Loop": {"type": "object", "properties": {"next": {"$ref": "#/definitions/Loop"}}, "additionalProperties": false},
    "Bad": {"type": "string", "minLength": -1},
    "Blob": {"type": "string", "format": "binary"},
    "Any": {}
  },
  "parameters": {
    "limit": {"name": "limit", "in": "query", "type": "integer", "minimum": 1, "maximum": 100, "default": 10},
    "text": {"name": "text", "in": "query", "type": "string", "minLength": 1}
  },
  "paths": {
    "/pets/{id}": {
      "parameters": [{"name": "id", "in": "path", "required": true, "type": "string", "minLength": 1},
                     {"$ref": "#/parameters/limit"}],
      "get": {"operationId": "getPet", "tags": ["pets"],
              "parameters": [{"name": "Host", "in": "header", "type": "string", "minLength": 1},
                             {"name": "X-Trace", "in": "header", "type": "string", "minLength": 1},
                             {"$ref": "#/parameters/text"},
                             {"name": "tags", "in": "query", "type": "array", "collectionFormat": "multi",
                              "minItems": 1, "items": {"type": "string", "pattern": "["}}],
              "responses": {"200": {"description": "ok", "schema": {"$ref": "#/definitions/Pet"}},
                            "4XX": {"description": "client"}, "default": {"description": "other"}}},
      "put": {"parameters": [{"name": "pet", "in": "body", "schema": {"$ref": "#/definitions/Pet"}}],
              "responses": {"204": {"description": "none"}}},
      "post": {"consumes": ["application/x-www-form-urlencoded"],
               "parameters": [{"name": "pet", "in": "body", "schema": {"$ref": "#/definitions/Pet"}},
                              {"name": "id", "in": "formData", "type": "string", "minLength": 1}],
               "responses": {"201": {"description": "made"}}},
      "patch": {"consumes": ["multipart/form-data"],
                "parameters": [{"name": "pet", "in": "body", "schema": {"$ref": "#/definitions/Pet"}},
                               {"name": "file", "in": "formData", "type": "file"},
                               {"name": "note", "in": "formData", "type": "file", "maxLength": 9}],
                "responses": {"200": {"description": "ok"}}},
      "delete": {"consumes": ["text/plain"],
                 "parameters": [{"name": "reason", "in": "body", "schema": {"$ref": "#/definitions/Tag"}},
                                {"name": "id", "in": "path", "required": true, "type": "string", "minLength": 1}],
                 "responses": {"99": {"description": "short"}}}
    },
    "/loops": {
      "get": {"parameters": [{"name": "loop", "in": "body", "schema": {"$ref": "#/definitions/Loop"}},
                             {"name": "Content-Length", "in": "header", "type": "integer", "minimum": 1},
                             {"name": "count", "in": "query", "type": "integer", "minimum": 1}],
              "responses": {"200": {"description": "ok"}}},
      "post": {"parameters": [{"name": "bad", "in": "body", "schema": {"$ref": "#/definitions/Bad"}}],
               "responses": {"200": {"description": "ok"}}},
      "put": {"parameters": [{"name": "gone", "in": "body", "schema": {"$ref": "#/definitions/Missing"}},
                             {"name": "odd", "in": "bogus", "type": "string"},
                             {"in": "query", "type": "string"},
                             {"name": "csv", "in": "path", "type": "array", "collectionFormat": "multi"}],
               "responses": {"200": {"description": "ok"}}},
      "delete": {"consumes": ["application/octet-stream"],
                 "parameters": [{"name": "blob", "in": "body", "schema": {"$ref": "#/definitions/Blob"}},
                                {"name": "any", "in": "query", "type": "string", "pattern": "["}],
                 "responses": {"200": {"description": "ok"}}}
    },
    "/loops/{id}": {
      "get": {"parameters": [{"name": "id", "in": "path", "required": true, "type": "integer", "minimum": 1},
                             {"name": "loop", "in": "body", "schema": {"$ref": "#/definitions/Loop"}}],
              "responses": {"200": {"description": "ok"}}}
    }
  }
})";

// The OpenAPI 3.0 counterpart: nullable, cookie, deepObject, pipeDelimited and label styles,
// wildcard and XML response media types, a requestBodies reference, form encodings, references to
// missing schemas and a parameter without a schema.
constexpr std::string_view kOpenApi30Mixed = R"({
  "openapi": "3.0.3",
  "components": {
    "schemas": {
      "Pet": {"type": "object", "required": ["name"], "nullable": true, "xml": {"name": "pet"},
              "properties": {"id": {"type": "integer", "readOnly": true},
                             "name": {"type": "string", "minLength": 1, "xml": {"attribute": true}},
                             "tags": {"type": "array", "items": {"$ref": "#/components/schemas/Tag"}},
                             "photo": {"type": "string", "format": "binary"}}},
      "Tag": {"type": "string", "pattern": "^[a-z]*$", "default": "x"},
      "Form": {"type": "object", "properties": {"a": {"type": "integer"}, "b": {"type": "array", "items": {"type": "string"}},
                                                "c": {"type": "string", "format": "binary"}}},
      "Bad": {"type": "string", "minLength": -1},
      "Broken": {"type": "string", "pattern": "(x"},
      "Id": {"type": "string", "minLength": 1}
    },
    "requestBodies": {"Pet": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}}}
  },
  "paths": {
    "/a/{id}": {
      "parameters": [{"name": "id", "in": "path", "required": true, "schema": {"$ref": "#/components/schemas/Id"}}],
      "get": {"parameters": [{"name": "q", "in": "query", "schema": {"$ref": "#/components/schemas/Id"}},
                             {"name": "Host", "in": "header", "schema": {"$ref": "#/components/schemas/Id"}},
                             {"name": "c", "in": "cookie", "schema": {"$ref": "#/components/schemas/Id"}},
                             {"name": "obj", "in": "query", "style": "deepObject", "explode": true,
                              "schema": {"$ref": "#/components/schemas/Form"}},
                             {"name": "list", "in": "query", "style": "pipeDelimited", "explode": false,
                              "schema": {"type": "array", "items": {"$ref": "#/components/schemas/Tag"}}},
                             {"name": "lab", "in": "path", "style": "label", "schema": {"type": "string"}}],
              "responses": {"200": {"description": "ok", "content": {
                               "application/json": {"schema": {"$ref": "#/components/schemas/Pet"}},
                               "text/html": {"schema": {"$ref": "#/components/schemas/Pet"}},
                               "application/*": {"schema": {"$ref": "#/components/schemas/Pet"}},
                               "application/xml": {"schema": {"$ref": "#/components/schemas/Pet"}},
                               "*/*": {"schema": {"$ref": "#/components/schemas/Tag"}}}},
                            "404": {"description": "missing", "content": {
                               "application/json": {"schema": {"$ref": "#/components/schemas/Missing"}}}},
                            "default": {"description": "bad", "content": {
                               "application/json": {"schema": {"$ref": "#/components/schemas/Bad"}},
                               "application/problem+json": {"schema": {"$ref": "#/components/schemas/Broken"}}}}}},
      "post": {"requestBody": {"content": {
                  "application/json": {"schema": {"$ref": "#/components/schemas/Pet"}},
                  "application/xml": {"schema": {"$ref": "#/components/schemas/Pet"}},
                  "text/plain": {"schema": {"$ref": "#/components/schemas/Id"}},
                  "application/x-www-form-urlencoded": {"schema": {"$ref": "#/components/schemas/Form"},
                                                        "encoding": {"b": {"style": "form", "explode": false}}},
                  "multipart/form-data": {"schema": {"$ref": "#/components/schemas/Form"}},
                  "application/octet-stream": {"schema": {"type": "string", "format": "binary"}}}},
               "responses": {"200": {"description": "ok", "content": {
                               "application/json": {"schema": {"$ref": "#/components/schemas/Broken"}}}}}},
      "put": {"requestBody": {"$ref": "#/components/requestBodies/Pet"},
              "responses": {"200": {"description": "ok", "content": {
                               "application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}}}},
      "delete": {"parameters": [{"name": "x", "in": "query", "schema": {"$ref": "#/components/schemas/Bad"}},
                                {"name": "y", "in": "query", "schema": {"$ref": "#/components/schemas/Nope"}},
                                {"name": "z", "in": "query"}],
                 "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Broken"}}}},
                 "responses": {"200": {"description": "ok"}}}
    },
    "/b": {
      "get": {"parameters": [{"name": "q", "in": "query", "schema": {"$ref": "#/components/schemas/Id"}}],
              "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}},
              "responses": {"200": {"description": "ok", "content": {
                               "application/json": {"schema": {"$ref": "#/components/schemas/Pet"}}}}}}
    }
  }
})";

// The 3.1 case: $defs reached by reference, prefixItems with items false, a type array with null,
// dependentRequired, if/then/else, unevaluatedProperties and a pattern using a Unicode property
// class.
constexpr std::string_view kOpenApi31Mixed = R"({
  "openapi": "3.1.0",
  "components": {
    "schemas": {
      "Shape": {"type": "object", "$defs": {"side": {"type": "number", "exclusiveMinimum": 0}},
                "properties": {"kind": {"const": "square"}, "side": {"$ref": "#/components/schemas/Shape/$defs/side"},
                               "pair": {"type": "array", "prefixItems": [{"type": "string"}, {"type": "integer"}],
                                        "items": false},
                               "label": {"type": ["string", "null"], "minLength": 0}},
                "dependentRequired": {"side": ["kind"]},
                "if": {"properties": {"kind": {"const": "square"}}}, "then": {"required": ["side"]},
                "else": {"not": {}}, "unevaluatedProperties": false},
      "Name": {"type": "string", "minLength": 1, "pattern": "^\\p{L}+$"}
    }
  },
  "paths": {
    "/s/{name}": {
      "get": {"parameters": [{"name": "name", "in": "path", "required": true, "schema": {"$ref": "#/components/schemas/Name"}},
                             {"name": "n", "in": "query", "schema": {"$ref": "#/components/schemas/Name"}}],
              "requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Shape"}}}},
              "responses": {"200": {"description": "ok", "content": {
                               "application/json": {"schema": {"$ref": "#/components/schemas/Shape"}}}}}},
      "post": {"requestBody": {"content": {"application/json": {"schema": {"$ref": "#/components/schemas/Shape"}}}},
               "responses": {"2XX": {"description": "ok", "content": {
                               "application/json": {"schema": {"$ref": "#/components/schemas/Shape"}}}}}}
    }
  }
})";

// One golden case; inline documents are written as JSON, and the name then only names the golden
// file.
struct LoadCase {
  const char* name;       // of the golden file, and of the document when it is not inline
  std::string_view text;  // inline document, or empty to read `name` (from tests/data/documents)
  bool big = false;       // one of the big documents kept outside the project: a condensed golden
};

// The published examples are read from files; the three mixed documents are inline.
const LoadCase kLoadCases[] = {
    {"v2.0-petstore-expanded.json"},
    {"v3.0-petstore-expanded.yaml"},
    {"v3.1-tictactoe.yaml"},
    {"v3.1-webhook-example.yaml"},
    {"swagger2_mixed", kSwagger2Mixed},
    {"openapi30_mixed", kOpenApi30Mixed},
    {"openapi31_mixed", kOpenApi31Mixed},
};

// Read through VT_READ_DOCUMENT with big set, and dumped condensed, one hashed line per operation.
const LoadCase kBigLoadCases[] = {
    {"kubernetes-v1.12.2.swagger2.0.json", {}, true},
    {"stripe-2023-09-12.spec3.openapi3.0.yaml", {}, true},
};

// gtest calls PrintTo to show a parameter, so failures name the case instead of dumping its bytes.
void PrintTo(const LoadCase& load, std::ostream* out) { *out << load.name; }

class LoadGolden : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadGolden, LoadYieldsTheRecordedModel) {
  const LoadCase& spec = GetParam();
  std::string text(spec.text);
  // Inline documents are JSON; a document read from a file is JSON only with a ".json" extension,
  // YAML otherwise.
  bool json_text = true;
  if (text.empty()) {
    VT_READ_DOCUMENT(file, spec.name, spec.big);
    text = *file.text;
    json_text = file.path.extension() == ".json";
  }
  auto document = json_text ? json::parse_json_text(text) : yaml::parse_yaml_text(text);
  ASSERT_TRUE(document.ok()) << document.message();
  // No location: it would only add the machine's path to the file. Built on one thread and on
  // several (schemas built ahead, in any order), the model is the same.
  const std::string one_thread =
      dump_model(build_coverage_model(document.value(), std::nullopt, std::nullopt, 1), spec.big);
  // Only the one-thread dump is compared with the golden; the four-thread dump is compared with it
  // in turn.
  test_support::expect_golden("core/load/model_loader_goldens/" + std::string(spec.name) + ".txt",
                              one_thread);
  const std::string four_threads =
      dump_model(build_coverage_model(document.value(), std::nullopt, std::nullopt, 4), spec.big);
  // An empty difference means the two dumps match line for line; otherwise the difference is
  // printed.
  const std::string difference = test_support::text_difference(one_thread, four_threads);
  EXPECT_TRUE(difference.empty()) << "4 threads against 1:\n" << difference;
}

// Left to decide, a load of more than a few operations tells its work from the first ones: one
// whose first operations tell work enough for a second thread is planned whole and built on two
// (where the machine has two processors to give), one whose work would not repay it forgets what
// it announced of them and builds on one. Either way the model is the one-thread one.
TEST(LoadThreads, WorkToldFromTheFirstOperationsBuildsTheSameModel) {
  // Two loads of 100 operations each: with 11 media types per response the first operations tell
  // much work, with 1 they tell little, the two sides of the decision described above.
  for (int media_types : {11, 1}) {
    std::string paths;
    for (int i = 0; i < 100; ++i) {
      std::string content;
      for (int j = 0; j < media_types; ++j) {
        // Field names carry operation and media type indices, such as "f3_7", so no two body
        // schemas are equal.
        const std::string field = "f" + std::to_string(i) + "_" + std::to_string(j);
        // Each media type reads "application/vnd.t" plus its index plus "+json", as in
        // "application/vnd.t3+json"; every schema requires its one string field.
        content += std::string(j ? ", " : "") + "\"application/vnd.t" + std::to_string(j) +
                   "+json\": {\"schema\": {\"type\": \"object\", \"required\": [\"" + field +
                   "\"], \"properties\": {\"" + field + "\": {\"type\": \"string\", \"minLength\": 1}}}}";
      }
      // A parameter every operation shares: announced for the first operations only.
      paths += std::string(i ? ", " : "") + "\"/p" + std::to_string(i) +
               "\": {\"get\": {\"parameters\": [{\"name\": \"q\", \"in\": \"query\", \"schema\": "
               "{\"type\": \"integer\"}}], \"responses\": {\"200\": {\"description\": \"ok\", "
               "\"content\": {" +
               content + "}}}}}";
    }
    // The operations are wrapped in a minimal 3.0.3 document with an info member.
    auto document = json::parse_json_text(
        R"({"openapi": "3.0.3", "info": {"title": "t", "version": "1"}, "paths": {)" + paths + "}}");
    ASSERT_TRUE(document.ok()) << document.message();
    const std::string one_thread =
        dump_model(build_coverage_model(document.value(), std::nullopt, std::nullopt, 1), false);
    // A thread count of 0 leaves the choice to the loader; 1 forces a single thread, and the two
    // dumps must match.
    const std::string decided =
        dump_model(build_coverage_model(document.value(), std::nullopt, std::nullopt, 0), false);
    EXPECT_TRUE(test_support::text_difference(one_thread, decided).empty()) << media_types << " media types";
  }
}

// File cases drop their extension, so "v3.1-tictactoe.yaml" becomes "v3_1_tictactoe"; inline names
// keep theirs whole, and every character that is not a letter or digit becomes '_'.
std::string case_name(const ::testing::TestParamInfo<LoadCase>& info) {
  std::string name = info.param.name;
  if (info.param.text.empty()) name = name.substr(0, name.find_last_of('.'));
  std::replace_if(
      name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Documents, LoadGolden, ::testing::ValuesIn(kLoadCases), case_name);
// Big documents sit under their own prefix so a filter can run or skip them together.
INSTANTIATE_TEST_SUITE_P(BigDocuments, LoadGolden, ::testing::ValuesIn(kBigLoadCases), case_name);

}  // namespace
