// A full load's observable results, boiled down to digests: the paths and operations, every
// parameter (with its hydrated schema, keyword map and what its validator says about a few
// instances), every response body and every build error. The expected digests were taken from
// the loader before its work was shared between equal schemas; any change to what a load yields
// shows up here, section by section.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "core/openapi/content.h"
#include "core/openapi/load/model_loader.h"
#include "core/openapi/model.h"
#include "core/openapi/response.h"
#include "http/media_type.h"
#include "json/reader.h"
#include "json/writer.h"
#include "yaml/reader.h"

using namespace vt;
using namespace vt::core;

namespace {

// FNV-1a over length-prefixed fields, so that ("ab", "c") and ("a", "bc") differ.
class Digest {
 public:
  // Each field is fed as its decimal length, a colon and then the bytes, so "ab" is hashed as the
  // four bytes "2:ab".
  Digest& add(std::string_view text) {
    add_raw(std::to_string(text.size()));
    add_raw(":");
    add_raw(text);
    return *this;
  }
  Digest& add(std::uint64_t number) { return add(std::to_string(number)); }
  // std::to_string prints a double with six decimals, so 1.5 becomes "1.500000" and differences
  // below that precision do not change the digest.
  Digest& add(double number) { return add(std::to_string(number)); }
  // JSON values are hashed through their compact text.
  Digest& add(const json::Value& value) { return add(json::write_compact(value)); }
  // Can be read at any time. Before any add it returns the starting value set in hash_.
  std::uint64_t value() const { return hash_; }

 private:
  // Each byte is XORed into the hash and the hash is then multiplied, with unsigned 64-bit
  // wraparound doing the modulo.
  void add_raw(std::string_view bytes) {
    for (unsigned char c : bytes) {
      hash_ ^= c;
      hash_ *= 0x100000001b3ULL;
    }
  }
  std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

// Collects pointers to the entries and sorts them by key, so containers with unspecified iteration
// order still hash in a fixed order. The pointers stay valid only while the map is unchanged.
template <typename Map>
std::vector<typename Map::const_pointer> sorted_by_key(const Map& map) {
  std::vector<typename Map::const_pointer> items;
  for (const auto& item : map) items.push_back(&item);
  std::sort(items.begin(), items.end(), [](auto a, auto b) { return a->first < b->first; });
  return items;
}

// The map's summary fields come first, then each entry in order of its pointer text, so the result
// does not depend on the map's internal index order.
void add_keywords(Digest& digest, const jcover::KeywordMap& map) {
  digest.add(map.presence_count).add(map.all_covered_at).add(static_cast<std::uint64_t>(map.all_covered));
  // Entries are reached by index, so a sorted permutation of indices is used instead of reordering
  // the map.
  std::vector<std::size_t> order(map.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return map.pointer(a) < map.pointer(b); });
  for (std::size_t i : order) {
    const jcover::KeywordEntry entry = map.entry(i);
    digest.add(map.pointer(i)).add(static_cast<std::uint64_t>(entry.kind)).add(static_cast<std::uint64_t>(entry.polarity));
    digest.add(entry.valid).add(entry.invalid).add(entry.not_applicable).add(entry.covered_at);
  }
}

void add_xml_hints(Digest& digest, const XmlHints& hints) {
  for (const auto* item : sorted_by_key(hints)) {
    const XmlHint& hint = item->second;
    // A missing name, prefix or namespace is hashed as "-".
    digest.add(item->first).add(hint.name.value_or("-")).add(hint.prefix.value_or("-"));
    digest.add(hint.xml_namespace.value_or("-")).add(static_cast<std::uint64_t>(hint.attribute));
    digest.add(static_cast<std::uint64_t>(hint.wrapped)).add(static_cast<std::uint64_t>(hint.types));
  }
}

// What a validator makes of a handful of instances of every kind.
// Hints are built where bodies can be decoded as XML: Swagger 2.0 bodies (any Content-Type),
// OpenAPI 3 bodies and responses of an XML media type.
bool reads_xml_hints(const Parameter& parameter) {
  if (!parameter.is_body()) return false;
  if (parameter.form == ParameterForm::swagger2) return true;
  // A media type that fails to parse counts as not XML, so no hints are hashed for it.
  auto parsed = http::parse_media_type(parameter.media_type);
  return parsed.ok() && is_xml_media_type(parsed->type, parsed->subtype);
}

// The outcome for each fixed probe instance, together with the draft and root keyword count,
// stands in for the compiled validator, which cannot be hashed directly.
void add_validator(Digest& digest, const std::optional<jsonschema::Validator>& validator) {
  if (!validator) {
    digest.add("no validator");
    return;
  }
  // The probes are parsed once, on the first call; a function-local static is initialised once
  // even when several threads call.
  static const std::vector<json::Value> probes = [] {
    std::vector<json::Value> out;
    for (std::string_view text : {"null", "true", "0", "1.5", "-3", "\"\"", "\"x\"", "\"null\"", "\"2024-01-01\"",
                                  "[]", "[1, \"a\"]", "{}", R"({"name": "x", "kind": 1})"}) {
      out.push_back(json::parse_json_text(text).value());
    }
    return out;
  }();
  digest.add(static_cast<std::uint64_t>(validator->draft())).add(validator->root_keyword_count());
  for (const json::Value& probe : probes) {
    auto error = validator->validate(probe);
    // An error is hashed as its message, instance location and schema location joined with "@", so
    // a change to any one of them alters the digest.
    digest.add(error ? error->message + "@" + error->instance_location + "@" + error->schema_location : "valid");
  }
}

// Five independent digests let a failing comparison show which part of the load changed. The
// defaulted == compares all five.
struct ModelDigests {
  std::uint64_t operations = 0;  // paths, methods, operation headers, routing bookkeeping
  std::uint64_t parameters = 0;  // every parameter field but the keyword maps
  std::uint64_t keywords = 0;    // parameter and response-body keyword maps
  std::uint64_t responses = 0;   // responses and their bodies (keyword maps aside)
  std::uint64_t errors = 0;      // build errors

  friend bool operator==(const ModelDigests&, const ModelDigests&) = default;
};

// Prints the digests as hex ULL literals laid out like the entries of kSpecCases, then restores
// decimal output for later writes.
std::ostream& operator<<(std::ostream& out, const ModelDigests& d) {
  return out << "{0x" << std::hex << d.operations << "ULL, 0x" << d.parameters << "ULL, 0x" << d.keywords
             << "ULL, 0x" << d.responses << "ULL, 0x" << d.errors << "ULL}" << std::dec;
}

// Each part of one operation goes to the digest for its section, and keyword maps are kept apart
// from the parameters and responses they belong to.
void add_operation(Digest& operations, Digest& parameters, Digest& keywords, Digest& responses,
                   const Operation& operation) {
  for (const std::string& tag : operation.tags) operations.add(tag);
  operations.add(operation.operation_id.value_or("-")).add(operation.shadowed_by.value_or("-"));
  operations.add(static_cast<std::uint64_t>(operation.deprecated)).add(operation.hits);
  // The errors are copied and sorted so their hash does not depend on the container's iteration
  // order.
  std::vector<std::string> errors(operation.errors.begin(), operation.errors.end());
  std::sort(errors.begin(), errors.end());
  for (const std::string& error : errors) operations.add(error);

  for (const Parameter& parameter : operation.parameters) {
    parameters.add(parameter_location_word(parameter.location)).add(parameter.name).add(parameter.schema);
    parameters.add(static_cast<std::uint64_t>(parameter.form)).add(static_cast<std::uint64_t>(parameter.decoding));
    parameters.add(static_cast<std::uint64_t>(parameter.style)).add(static_cast<std::uint64_t>(parameter.explode));
    parameters.add(static_cast<std::uint64_t>(parameter.collection_format)).add(parameter.media_type);
    for (const auto* item : sorted_by_key(parameter.property_encodings)) {
      parameters.add(item->first).add(static_cast<std::uint64_t>(item->second));
    }
    if (reads_xml_hints(parameter)) add_xml_hints(parameters, parameter.xml_hints);
    add_validator(parameters, parameter.validator);
    // The parameter name is hashed first so each keyword map is tied to its parameter.
    keywords.add(parameter.name);
    add_keywords(keywords, parameter.keywords);
  }

  // The lambda captures the digests by reference, so explicit responses and the default response
  // are hashed into the same state.
  auto add_response = [&](const ResponseEntry& entry) {
    responses.add(status_pattern_text(entry.pattern)).add(entry.description).add(std::uint64_t{entry.count});
    for (const ContentCoverage& body : entry.bodies) {
      responses.add(body.media_type).add(body.schema).add(body.parsed.text).add(body.hits);
      if (is_xml_media_type(body.parsed.type, body.parsed.subtype)) add_xml_hints(responses, body.xml_hints);
      add_validator(responses, body.validator);
      keywords.add(body.media_type);
      add_keywords(keywords, body.keywords);
    }
  };
  const ResponseCoverage& coverage = operation.response_coverage;
  for (const ResponseEntry& entry : coverage.responses) add_response(entry);
  // The default response is hashed even when has_default is false, right after that flag.
  responses.add(static_cast<std::uint64_t>(coverage.has_default));
  add_response(coverage.default_response);
  // Only the number of unexpected responses is hashed, not their contents.
  responses.add(coverage.unexpected_responses.size());
}

// Paths are walked in model order and methods through next_method_operation, so duplicate entries
// are hashed too. Conflicts and unroutable paths are sorted by key, while templates and build
// errors keep their vector order. A model with no build errors leaves the errors digest at its
// starting value.
ModelDigests digest_model(const CoverageModel& model) {
  Digest operations, parameters, keywords, responses, errors;
  operations.add(model.base_path.value_or("-"));
  for (const PathItem& item : model.paths) {
    operations.add(item.path);
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) {
      operations.add(http::method_name(entry->first));
      add_operation(operations, parameters, keywords, responses, *entry->second);
    }
  }
  for (const auto* item : sorted_by_key(model.conflicts)) {
    operations.add(item->first).add(item->second.route);
    for (const auto* rename : sorted_by_key(item->second.renames)) operations.add(rename->first).add(rename->second);
  }
  for (const auto* item : sorted_by_key(model.unroutable)) {
    operations.add(item->first).add(unroutable_reason_word(item->second));
  }
  for (const ParsedTemplate& parsed : model.templates) operations.add(parsed.path).add(parsed.segments.size());
  for (const BuildErrorRecord& record : model.build_errors) {
    const BuildError& error = record.error;
    errors.add(record.path).add(http::method_name(record.method)).add(static_cast<std::uint64_t>(error.kind));
    errors.add(error.member).add(static_cast<std::uint64_t>(error.type_set)).add(error.text).add(error.file);
    errors.add(error.message).add(static_cast<std::uint64_t>(error.character));
  }
  return ModelDigests{operations.value(), parameters.value(), keywords.value(), responses.value(), errors.value()};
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

// Adds to the shared cases a request body given by reference, deepObject and pipeDelimited query
// parameters, a per-property encoding override, wildcard media ranges, and a parameter with
// neither schema nor content.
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

// Exercises 3.1-only schema keywords: $defs reached by pointer, prefixItems, dependentRequired,
// if/then/else, unevaluatedProperties, a type array and a Unicode property escape in a pattern.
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

struct SpecCase {
  const char* name;
  // name also becomes the test's name.
  std::string_view text;  // inline document, or empty to read `name` from the shared specs
  ModelDigests expected;
};

// Entries whose last field equals the Digest starting value are documents that produced no build
// errors. The webhook document leaves four fields at that value, because only its missing base
// path, hashed as "-", reaches the operations digest.
const SpecCase kSpecCases[] = {
    {"kubernetes-v1.12.2.swagger2.0.json", {}, 
     {0x8897bc88c50d7a97ULL, 0xd0af4e18157826e9ULL, 0x5364322ce8960e02ULL, 0x5f6a2e85fcd0907eULL, 0xcbf29ce484222325ULL}},
    {"v2.0-petstore-expanded.json", {}, 
     {0x278a3f4479c7a75eULL, 0x998e4df51564df37ULL, 0x9c2248e7068c5cc3ULL, 0x1b4a019552204e3aULL, 0xcbf29ce484222325ULL}},
    {"v3.0-petstore-expanded.yaml", {}, 
     {0x906632fd87d8eb3fULL, 0xbafbba5b03998e18ULL, 0xf939fe0bf778dceaULL, 0xff8638cabb251e33ULL, 0xcbf29ce484222325ULL}},
    {"v3.1-tictactoe.yaml", {}, 
     {0x8337ddd551fd7a09ULL, 0x9eb9bfc55e525f41ULL, 0x9b9758de3e24570aULL, 0xee52f36cbde250feULL, 0xcbf29ce484222325ULL}},
    {"v3.1-webhook-example.yaml", {}, 
     {0x45545018180b3b6dULL, 0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL, 0xcbf29ce484222325ULL}},
    {"swagger2_mixed", kSwagger2Mixed, 
     {0xda3ed094f0769fbeULL, 0xc5e33b172cf48ad6ULL, 0xa77934b17dd90619ULL, 0x30377388dffa2110ULL, 0xb96d73b2feb016a3ULL}},
    {"openapi30_mixed", kOpenApi30Mixed, 
     {0xa8ac08a6243be6ccULL, 0x631f48895e7e6d0eULL, 0xf4a936af03ddea0bULL, 0x2a7e8f3aa2816712ULL, 0x25fbf0704634fe59ULL}},
    {"openapi31_mixed", kOpenApi31Mixed, 
     {0x1df3fd568ca004dfULL, 0x47ee6ae29e78daf5ULL, 0xd4ffadcb43e55a48ULL, 0xb6f5d4d1a71296c5ULL, 0xcbf29ce484222325ULL}},
};

class LoadDigest : public ::testing::TestWithParam<SpecCase> {};

TEST_P(LoadDigest, LoadYieldsTheRecordedModel) {
  const SpecCase& spec = GetParam();
  std::string text(spec.text);
  bool json_text = true;
  // An empty text means the document is read from the shared specs directory, and the test is
  // skipped when that file is absent. The file is read in binary mode so its bytes reach the
  // parser unchanged.
  if (text.empty()) {
    std::filesystem::path file = std::filesystem::path(VT_SHARED_DIR) / "specs" / spec.name;
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "not present: " << file;
    std::ifstream in(file, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Inline documents are always JSON. Files are parsed as JSON only when their extension is
    // ".json", and as YAML otherwise.
    json_text = file.extension() == ".json";
  }
  auto document = json_text ? json::parse_json_text(text) : yaml::parse_yaml_text(text);
  ASSERT_TRUE(document.ok()) << document.message();
  // No location: it would only add the machine's path to the file. Built on one thread and on
  // several (schemas built ahead, in any order), the model is the same.
  for (unsigned threads : {1u, 4u}) {
    // Both runs must match the same expected digests, so building with four threads must not
    // change any section.
    CoverageModel model = build_coverage_model(document.value(), std::nullopt, std::nullopt, threads);
    EXPECT_EQ(digest_model(model), spec.expected) << threads << " threads";
  }
}

// Test names may hold only letters, digits and underscores. File names lose their extension and
// every other character becomes '_', so "v2.0-petstore-expanded.json" becomes
// "v2_0_petstore_expanded". Inline names have no dot and pass unchanged.
INSTANTIATE_TEST_SUITE_P(Documents, LoadDigest, ::testing::ValuesIn(kSpecCases), [](const auto& info) {
  std::string name = info.param.name;
  if (info.param.text.empty()) name = name.substr(0, name.find_last_of('.'));
  std::replace_if(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) == 0; }, '_');
  return name;
});

}  // namespace
