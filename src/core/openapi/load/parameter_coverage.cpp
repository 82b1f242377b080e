/*
 * Turns a parameter schema or a Swagger 2.0 body schema into a Parameter. A validator is built
 * first. A keyword map of coverage entries is then marked by location or body rules, filled by the
 * schema walk, propagated, and marked for the patterns the validator removed. Finally it is frozen
 * against the kept schema and the validator. Marks set before the walk record what the transport
 * already decides, such as a path segment never being empty or a form field being a file. Any
 * failing step returns its BuildError instead of a Parameter.
 */
#include "core/openapi/load/parameter_coverage.h"

#include <unordered_set>
#include <utility>

#include "core/openapi/load/parameter_rules.h"
#include "core/openapi/load/schema_coverage.h"
#include "core/openapi/load/validator_build.h"
#include "core/openapi/load/xml_hints.h"
#include "jcover/inspection.h"
#include "jcover/marking.h"
#include "json/pointer.h"

namespace vt::core {

namespace {

using jcover::EntryKind;

// An optional "+" and digits only (leading zeros allowed), of value exactly 1.
bool number_reads_as_one(const json::Value* value) {
  // "+001" reads as one; "1.0", "1e0" and "0" do not, since only digits are accepted and stripping
  // every zero of "0" leaves an empty string.
  if (value == nullptr || !value->is_number()) return false;
  std::string_view text = value->number_text();
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  // When the text is all zeros, find_first_not_of gives npos, and taking the minimum with size()
  // removes the whole text.
  text.remove_prefix(std::min(text.find_first_not_of('0'), text.size()));
  return text == "1";
}

// Accepts "type" either as a single name or as an array of names, in which any matching string
// element counts.
bool type_names(const json::Value& type, std::string_view name) {
  if (type.is_string()) return type.as_string() == name;
  if (!type.is_array()) return false;
  for (const json::Value& element : type.as_array()) {
    if (element.is_string() && element.as_string() == name) return true;
  }
  return false;
}

// What the location rules out before the schema is walked: an empty path segment is no value
// ("minLength": 1), the client library writes reserved headers itself, and a form field may be a
// file.
struct Marks {
  bool min_length = false;
  bool reserved_header_rule = false;
  bool file_rule = false;
};

// Only the path, header and formData locations set a rule, and each sets exactly one.
Marks location_marks(ParameterLocation location) {
  switch (location) {
    case ParameterLocation::path:
      return Marks{.min_length = true};
    case ParameterLocation::header:
      return Marks{.reserved_header_rule = true};
    case ParameterLocation::form_data:
      return Marks{.file_rule = true};
    default:
      return Marks{};
  }
}

// A header the client library writes itself can never be seen violating its schema.
void apply_reserved_header_rule(jcover::KeywordEntries& map) {
  // Only keyword, alternative and schema-node entries are forced to valid_only; entries of other
  // kinds keep their polarity.
  for (auto& [pointer, entry] : map) {
    if (entry.kind == EntryKind::keyword || entry.kind == EntryKind::alternative ||
        entry.kind == EntryKind::schema_node) {
      entry.polarity = static_cast<std::uint8_t>(jcover::Polarity::valid_only);
    }
  }
}

// {"type":"file"} qualifies; {"type":"file","format":"binary"} does not, because any second member
// disqualifies it.
bool is_only_file_type(const json::Value& schema) {
  if (!schema.is_object() || schema.size() != 1) return false;
  const json::Value* type = schema.find("type");
  return type != nullptr && type->is_string() && type->as_string() == "file";
}

enum class BodyClass : std::uint8_t { form, multipart, plain, other };

// The media type is compared as a whole string, and a missing form media type counts as other.
BodyClass body_class(const std::optional<std::string>& form_media_type) {
  if (!form_media_type) return BodyClass::other;
  if (*form_media_type == "application/x-www-form-urlencoded") return BodyClass::form;
  if (form_media_type->starts_with("multipart/")) return BodyClass::multipart;
  if (is_plain_text_media_type(*form_media_type)) return BodyClass::plain;
  return BodyClass::other;
}

}  // namespace

BuildOutcome<Parameter> build_schema_parameter(ParameterLocation location, ParameterForm form, std::string name,
                                               Serialisation serialisation, json::Value schema,
                                               jsonschema::Draft draft, ValidatorCache* validators) {
  const Marks marks = location_marks(location);
  bool file_type = false;
  // "file" is taken out before the validator is built and put back right after, so the validator
  // never sees it but the marking below does.
  if (marks.file_rule) {
    if (const json::Value* type = schema.find("type"); type != nullptr && type->is_string() &&
                                                        type->as_string() == "file") {
      file_type = true;
      schema.erase("type");
    }
  }
  ValidatorBuildResult validator = build_validator(schema, draft, validators);
  if (!validator) return validator_failed(validator.error());
  if (file_type) schema.insert("type", json::Value::string("file"));

  Parameter parameter;
  jcover::KeywordEntries map;
  if (marks.file_rule) {
    if (is_only_file_type(schema)) {
      // A bare file schema has nothing to violate: its root is trivially true and its type can
      // only be covered as valid.
      jcover::mark_trivially_true(map, "");
      jcover::mark_valid_only(map, "/type");
    } else {
      jcover::mark_string_only_constraints(schema, schema, map, "");
    }
    schema_min_items(schema, map);
  } else {
    if (marks.min_length) schema_min_length(schema, map);
    schema_min_items(schema, map);
    jcover::mark_string_only_constraints(schema, schema, map, "");
  }
  // The location marks come before the walk and propagation comes after it, so propagation works
  // over everything both produced.
  if (auto walk_error = walk_schema(schema, draft, map)) return std::move(*walk_error);
  jcover::propagate_valid_only(map);
  // Runs after propagation, so a reserved header's entries end up valid_only whatever was
  // propagated into them.
  if (marks.reserved_header_rule && is_reserved_header(name)) apply_reserved_header_rule(map);
  mark_invalid_patterns(validator.value().removed_patterns, map);

  // A schema whose type set cannot be computed fails the whole parameter, even though its
  // validator was already built.
  jcover::TypeSetResult types = jcover::schema_type_set(schema);
  if (!types.ok()) return type_set_failed(*types.error);
  bool numeric = jcover::is_numeric_string_schema(schema);

  parameter.location = location;
  parameter.form = form;
  parameter.name = std::move(name);
  // A file parameter's schema says "file" again, which its validator never saw.
  parameter.schema =
      file_type ? util::Shared<json::Value>(std::move(schema)) : kept_schema(std::move(schema), validator.value());
  parameter.validator = std::move(validator.value().validator);
  // Freezing uses the schema now held by the parameter, not the local one it was moved from.
  parameter.keywords = freeze_keywords(std::move(map), parameter.schema, *parameter.validator);
  parameter.decoding = make_allowed_types(numeric, true, ParameterStyle::form, types.types);
  parameter.style = serialisation.style;
  parameter.explode = serialisation.explode;
  parameter.collection_format = serialisation.collection_format;
  return parameter;
}

BuildOutcome<Parameter> build_body_parameter_v2(std::string name, std::string media_type, json::Value schema,
                                                const std::optional<std::string>& form_media_type,
                                                jsonschema::Draft draft,
                                                ValidatorCache* validators) {
  Parameter parameter;
  parameter.xml_hints = build_xml_hints(schema);  // before validator construction strips "xml"
  ValidatorBuildResult validator = build_validator(schema, draft, validators);
  if (!validator) return validator_failed(validator.error());

  jcover::KeywordEntries map;
  bool walk = true;
  // Form and multipart bodies get form-body marks, and multipart also gets binary marks. Plain
  // text gets only string constraints. Any other body gets binary marks and is walked unless the
  // whole schema is a binary string.
  switch (body_class(form_media_type)) {
    case BodyClass::form:
      mark_form_body_entries(schema, map);
      schema_min_items(schema, map);
      break;
    case BodyClass::multipart:
      jcover::mark_binary_body_entries(schema, map);
      mark_form_body_entries(schema, map);
      schema_min_items(schema, map);
      break;
    case BodyClass::plain:
      jcover::mark_string_only_constraints(schema, schema, map, "");
      break;
    case BodyClass::other:
      // A body that is any binary string has nothing else to cover.
      jcover::mark_binary_body_entries(schema, map);
      walk = !jcover::is_binary_string_schema(schema);
      break;
  }
  if (walk) {
    if (auto walk_error = walk_schema(schema, draft, map)) return std::move(*walk_error);
  }
  jcover::propagate_valid_only(map);
  mark_invalid_patterns(validator.value().removed_patterns, map);

  parameter.property_encodings = build_property_encodings(schema, nullptr);
  parameter.location = ParameterLocation::body;
  parameter.form = ParameterForm::swagger2;
  parameter.name = std::move(name);
  parameter.media_type = std::move(media_type);
  parameter.schema = kept_schema(std::move(schema), validator.value());
  parameter.validator = std::move(validator.value().validator);
  parameter.keywords = freeze_keywords(std::move(map), parameter.schema, *parameter.validator);
  return parameter;
}

// Follows a chain of "$ref" from the root, resolved against this same schema after leading '#' are
// dropped, so the mark lands on the target. With
// {"$ref":"#/definitions/Id","definitions":{"Id":{"minLength":1}}} the mark is
// "/definitions/Id/minLength". A reference that resolves to nothing, or that returns to a node
// already followed, marks nothing.
void schema_min_length(const json::Value& schema, jcover::KeywordEntries& map) {
  const json::Value* node = &schema;
  std::string prefix;
  std::unordered_set<const json::Value*> followed;
  while (node->is_object()) {
    const json::Value* ref = node->find("$ref");
    if (ref == nullptr || !ref->is_string()) break;
    if (!followed.insert(node).second) return;  // a reference cycle names no schema
    std::string_view text = ref->as_string();
    text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
    const json::Value* target = json::resolve_pointer(schema, text);
    if (target == nullptr) return;
    node = target;
    prefix = std::string(text);
  }
  if (!node->is_object() || node->size() == 0) return;
  // Only a minLength reading as exactly one is marked, and the pointer prefix is that of the last
  // reference target.
  if (number_reads_as_one(node->find("minLength"))) jcover::mark_valid_only(map, prefix + "/minLength");
}

// Looks only at the root schema and follows no reference. A root typed array or object gets /type
// marked valid_only, and an array whose minItems reads as one also gets /minItems.
void schema_min_items(const json::Value& schema, jcover::KeywordEntries& map) {
  const json::Value* type = schema.find("type");
  if (type == nullptr) return;
  bool is_array = type_names(*type, "array");
  if (!is_array && !type_names(*type, "object")) return;
  jcover::mark_valid_only(map, "/type");
  if (is_array && number_reads_as_one(schema.find("minItems"))) jcover::mark_valid_only(map, "/minItems");
}

}  // namespace vt::core
