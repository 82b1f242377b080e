/*
 * Builds schema-backed parameters and Swagger 2.0 body parameters. Before the schema walk, it
 * marks which coverage entries can only be valid or are trivially true, based on the parameter's
 * location or the body's media type. Both builders fill SchemaRecordSteps with a before_walk
 * callback, run build_schema_record, and then move the record into a Parameter with
 * keep_schema_record. The callbacks use schema_min_length and schema_min_items to mark a
 * "minLength" or "minItems" of 1 and an array or object "/type" as valid-only.
 */
#include "core/load/parameter_coverage.h"

#include <unordered_set>
#include <utility>

#include "core/load/parameter_rules.h"
#include "core/load/schema_coverage.h"
#include "core/load/schema_record.h"
#include "jcover/inspection.h"
#include "jcover/marking.h"
#include "json/pointer.h"

namespace vt::core {

namespace {

// An optional "+" and digits only (leading zeros allowed), of value exactly 1.
bool number_reads_as_one(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return false;
  std::string_view text = value->number_text();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // The min guards the all-zeros case. Example: "000" becomes empty and is rejected, while "+01"
  // becomes "1" and is accepted. "1.0" and "-1" already failed the digit check.
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  return text == "1";
}

// Accepts a single type string or an array of strings. Example: ["array", "null"] names "array".
bool type_names(const json::Value& type, std::string_view name) {
  if (type.is_string()) return type.as_string() == name;
  if (!type.is_array()) return false;
  for (const json::Value& element : type.as_array()) {
    if (element.is_string() && element.as_string() == name) return true;
  }
  return false;
}

// Only exactly {"type": "file"} qualifies; any other keyword rules it out.
bool is_only_file_type(const json::Value& schema) {
  if (!schema.is_object() || schema.size() != 1) return false;
  const json::Value* type = schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

enum class BodyClass : std::uint8_t { form, multipart, plain, other };

BodyClass body_class(const std::optional<std::string>& form_media_type) {
  if (!form_media_type) return BodyClass::other;
  if (*form_media_type == "application/x-www-form-urlencoded") return BodyClass::form;
  if (form_media_type->starts_with("multipart/")) return BodyClass::multipart;
  if (is_plain_text_media_type(*form_media_type)) return BodyClass::plain;
  return BodyClass::other;
}

}  // namespace

BuildOutcome<Parameter> build_schema_parameter(ParameterLocation location, ParameterForm form,
                                               std::string name, json::Value schema, jsonschema::Draft draft,
                                               ValidatorCache* validators, bool references_resolve) {
  SchemaRecordSteps steps;
  steps.draft = draft;
  steps.validators = validators;
  steps.references_resolve = references_resolve;
  // Only form-data parameters may carry a file.
  steps.may_be_file = location == ParameterLocation::form_data;
  // A header the client library writes itself can never be seen violating its schema.
  steps.all_valid_only = location == ParameterLocation::header && is_reserved_header(name);
  // An empty path segment is no value ("minLength": 1), and a form field may be a file.
  steps.before_walk = [location](const json::Value& prepared, jcover::KeywordEntries& map) {
    if (location == ParameterLocation::form_data) {
      // A file-only field marks the whole schema trivially true and its "/type" valid-only.
      if (is_only_file_type(prepared)) {
        jcover::mark_trivially_true(map, "");
        jcover::mark_valid_only(map, "/type");
      } else {
        jcover::mark_string_only_constraints(prepared, prepared, map, "");
      }
      // Form fields get the minItems marks but not the path minLength mark.
      schema_min_items(prepared, map);
      return true;
    }
    if (location == ParameterLocation::path) schema_min_length(prepared, map);
    schema_min_items(prepared, map);
    jcover::mark_string_only_constraints(prepared, prepared, map, "");
    return true;
  };
  auto built = build_schema_record(std::move(schema), steps);
  if (!built) return std::move(built).error();

  jcover::TypeSetResult types = jcover::schema_type_set(*built->schema);
  // A schema whose type set cannot be computed fails the whole parameter.
  if (!types.ok()) return type_set_failed(*types.error);
  bool numeric = jcover::is_numeric_string_schema(*built->schema);

  Parameter parameter;
  parameter.location = location;
  parameter.form = form;
  parameter.name = std::move(name);
  keep_schema_record(std::move(built).value(), parameter);
  // Every parameter built here decodes with form style and explode on.
  parameter.decoding = {
      .numeric = numeric, .explode = true, .style = ParameterStyle::form, .types = types.types};
  return parameter;
}

BuildOutcome<Parameter> build_body_parameter_v2(std::string name, std::string media_type, json::Value schema,
                                                const std::optional<std::string>& form_media_type,
                                                jsonschema::Draft draft, ValidatorCache* validators,
                                                bool references_resolve) {
  SchemaRecordSteps steps;
  steps.draft = draft;
  steps.validators = validators;
  steps.references_resolve = references_resolve;
  // Version 2 bodies always read XML hints, whatever their media type.
  steps.xml_hints = true;
  steps.before_walk = [kind = body_class(form_media_type)](const json::Value& prepared,
                                                           jcover::KeywordEntries& map) {
    switch (kind) {
      case BodyClass::form:
        mark_form_body_entries(prepared, map);
        schema_min_items(prepared, map);
        return true;
      case BodyClass::multipart:
        jcover::mark_binary_body_entries(prepared, map);
        mark_form_body_entries(prepared, map);
        schema_min_items(prepared, map);
        return true;
      case BodyClass::plain:
        jcover::mark_string_only_constraints(prepared, prepared, map, "");
        return true;
      case BodyClass::other:
        break;
    }
    // A body that is any binary string has nothing else to cover.
    jcover::mark_binary_body_entries(prepared, map);
    // Returns false only for a binary-string schema; the form, multipart and plain cases above
    // always return true.
    return !jcover::is_binary_string_schema(prepared);
  };
  auto built = build_schema_record(std::move(schema), steps);
  if (!built) return std::move(built).error();

  Parameter parameter;
  // nullptr because a Swagger 2.0 body has no encoding object to pass.
  parameter.property_encodings = build_property_encodings(*built->schema, nullptr);
  parameter.location = ParameterLocation::body;
  parameter.form = SwaggerForm{};
  parameter.name = std::move(name);
  parameter.media_type = std::move(media_type);
  keep_schema_record(std::move(built).value(), parameter);
  return parameter;
}

// Follows a "$ref" chain inside the schema itself: leading '#' characters are stripped, the
// pointer is resolved against the root, and prefix ends as the last target's pointer. Example:
// {"$ref": "#/definitions/s"} marks "/definitions/s/minLength".
void schema_min_length(const json::Value& schema, jcover::KeywordEntries& map) {
  const json::Value* node = &schema;
  std::string prefix;
  std::unordered_set<const json::Value*> followed;
  while (node->is_object()) {
    const json::Value* ref = node->find("$ref");
    if (ref == nullptr || !ref->is_string()) break;
    // Each followed node is remembered, so a chain that comes back to a node stops without
    // marking.
    if (!followed.insert(node).second) return;  // a reference cycle names no schema
    std::string_view text = ref->as_string();
    text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
    const json::Value* target = json::resolve_pointer(schema, text);
    // A pointer that resolves to nothing leaves the map unchanged.
    if (target == nullptr) return;
    node = target;
    prefix = std::string(text);
  }
  // A non-object or an empty object has no "minLength" to mark.
  if (!node->is_object() || node->size() == 0) return;
  if (number_reads_as_one(node->find("minLength"))) jcover::mark_valid_only(map, prefix + "/minLength");
}

void schema_min_items(const json::Value& schema, jcover::KeywordEntries& map) {
  const json::Value* type = schema.find("type");
  if (type == nullptr) return;
  bool is_array = type_names(*type, "array");
  if (!is_array && !type_names(*type, "object")) return;
  // "/type" is marked for array or object types even without "minItems".
  jcover::mark_valid_only(map, "/type");
  // "minItems" is marked only for arrays whose minimum reads as 1.
  if (is_array && number_reads_as_one(schema.find("minItems"))) jcover::mark_valid_only(map, "/minItems");
}

}  // namespace vt::core
