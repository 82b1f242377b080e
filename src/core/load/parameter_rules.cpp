/*
 * Reads the serialisation settings of parameter objects and prepares the pieces that the parameter
 * and body builders share. The style and collection-format readers use a member only when it is a
 * string, fall back to a default for the location otherwise, and turn unknown text into an
 * InvalidValue that names the member. parameter_schema_v2 copies the value-describing members of a
 * Swagger 2.0 parameter into a fresh object and hydrates it. mark_form_body_entries and
 * build_property_encodings both walk the "properties" of a form body: the first marks keywords,
 * the second records how each field is decoded.
 */
#include "core/load/parameter_rules.h"

#include <array>
#include <optional>
#include <utility>

#include "core/load/schema_coverage.h"
#include "jcover/inspection.h"
#include "jcover/marking.h"
#include "json/pointer.h"

namespace vt::core {

namespace {

// Gives null both when the key is absent and when it holds a non-string, so every caller treats a
// non-string member exactly like an absent one and takes its default.
const json::Value* string_member(const json::Value& object, std::string_view key) {
  const json::Value* member = object.find(key);
  return member != nullptr && member->is_string() ? member : nullptr;
}

// `repeated_names` goes to collection_format_named, which decides whether "multi" is accepted. An
// absent or non-string member gives csv without reaching it.
BuildOutcome<CollectionFormat> collection_format(const json::Value& parameter, bool repeated_names) {
  const json::Value* member = string_member(parameter, "collectionFormat");
  if (member == nullptr) return CollectionFormat::csv;
  const std::string& text = member->as_string();
  if (std::optional<CollectionFormat> format = collection_format_named(text, repeated_names)) return *format;
  return invalid_value(text, "collectionFormat");
}

// The text is copied into the error because the view may not outlive the call.
BuildOutcome<ParameterStyle> named_style(StyleFamily family, std::string_view text) {
  if (std::optional<ParameterStyle> style = parameter_style_named(family, text)) return *style;
  return invalid_value(std::string(text), "style");
}

// Only `a` is folded, and only A–Z, so `lower` must already be lowercase: "Content-Length" matches
// "content-length", and other bytes are compared as they stand.
bool ascii_iequal(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// The members of a Swagger 2.0 parameter that describe its value; formData keeps
// "collectionFormat" and gets "type" separately.
constexpr std::array<std::string_view, 16> kNonFormMembers = {
    "type",       "format",    "items",   "maximum",  "exclusiveMaximum", "minimum",     "exclusiveMinimum",
    "maxLength",  "minLength", "pattern", "maxItems", "minItems",         "uniqueItems", "enum",
    "multipleOf", "x-nullable"};
// The same value members as the non-form list, with "type" swapped for "collectionFormat". The
// list order, not the parameter's order, sets the member order of the copied schema.
constexpr std::array<std::string_view, 16> kFormMembers = {
    "format",           "items",     "collectionFormat", "maximum",   "exclusiveMaximum", "minimum",
    "exclusiveMinimum", "maxLength", "minLength",        "pattern",   "maxItems",         "minItems",
    "uniqueItems",      "enum",      "multipleOf",       "x-nullable"};

}  // namespace

BuildOutcome<CollectionFormat> read_collection_format(const json::Value& parameter) {
  return collection_format(parameter, true);
}

// Used for path and header parameters, which may not repeat their name.
BuildOutcome<CollectionFormat> read_collection_format_no_multi(const json::Value& parameter) {
  return collection_format(parameter, false);
}

BuildOutcome<ParameterStyle> read_path_style(const json::Value& parameter) {
  const json::Value* member = string_member(parameter, "style");
  if (member == nullptr) return ParameterStyle::simple;
  return named_style(StyleFamily::path, member->as_string());
}

BuildOutcome<ParameterStyle> read_query_style(const json::Value& parameter) {
  const json::Value* member = string_member(parameter, "style");
  if (member == nullptr) return ParameterStyle::form;
  return read_form_style(member->as_string());
}

BuildOutcome<ParameterStyle> read_form_style(std::string_view style) {
  return named_style(StyleFamily::query, style);
}

bool is_reserved_header(std::string_view name) {
  return ascii_iequal(name, "host") || ascii_iequal(name, "transfer-encoding") ||
         ascii_iequal(name, "content-length");
}

bool is_plain_text_media_type(std::string_view media_type) {
  if (!media_type.starts_with("text/")) return false;
  // Skips the five bytes of "text/": for example, "text/plain" leaves "plain" and is accepted,
  // while "text/vnd.x+json" is refused by its suffix.
  std::string_view subtype = media_type.substr(5);
  if (subtype == "json" || subtype == "yaml" || subtype == "xml") return false;
  return !(subtype.ends_with("+xml") || subtype.ends_with("+json") || subtype.ends_with("+yaml"));
}

BuildOutcome<json::Value> parameter_schema_v2(const json::Value& parameter, SchemaMembers members,
                                              const json::Value& document, hydration::SharedTargets* targets,
                                              bool* fragile) {
  // A parameter that is not an object yields an empty schema, which is still hydrated.
  json::Object copied;
  if (parameter.is_object()) {
    const auto& names = members == SchemaMembers::form ? kFormMembers : kNonFormMembers;
    for (std::string_view name : names) {
      if (const json::Value* value = parameter.find(name)) copied.emplace_back(std::string(name), *value);
    }
  }
  return hydrate_schema(json::Value::object(std::move(copied)), document, targets, fragile);
}

void mark_form_body_entries(const json::Value& schema, jcover::KeywordEntries& map) {
  // Marks are made on the ref target only when the pointer resolves inside `schema` itself, not
  // inside the document.
  const json::Value* in_use = &schema;
  std::string prefix;
  if (const json::Value* ref = string_member(schema, "$ref")) {
    std::string_view text = ref->as_string();
    // Strips every leading '#'. If the text is all '#', npos is clamped to the size and the text
    // becomes empty. For example, "#/definitions/Form" gives the prefix "/definitions/Form", so
    // the type mark lands at "/definitions/Form/type".
    text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
    prefix = std::string(text);
    if (const json::Value* target = json::resolve_pointer(schema, text)) in_use = target;
  }
  if (!in_use->is_object()) return;
  if (const json::Value* type = string_member(*in_use, "type");
      type != nullptr && type->as_string() == "object") {
    jcover::mark_valid_only(map, prefix + "/type");
  }
  const json::Value* properties = in_use->find("properties");
  if (properties == nullptr || !properties->is_object()) return;
  for (const auto& [name, property] : properties->as_object()) {
    // Each property's pointer is built under the prefix. With no "$ref" and a property "age", it
    // is "/properties/age".
    jcover::mark_string_only_constraints(schema, property, map,
                                         jcover::join_pointer(prefix + "/properties", name));
  }
}

// Reads only the schema's own "properties"; a top-level "$ref" is not followed here.
PropertyEncodings build_property_encodings(const json::Value& schema, const json::Value* encoding) {
  PropertyEncodings encodings;
  const json::Value* properties = schema.find("properties");
  if (properties == nullptr || !properties->is_object()) return encodings;
  for (const auto& [name, property] : properties->as_object()) {
    jcover::TypeSetResult types = jcover::schema_type_set(property);
    if (!types.ok()) continue;
    bool numeric = jcover::is_numeric_string_schema(property);
    ParameterStyle style = ParameterStyle::form;
    bool explode = true;
    // A missing or non-object encoding entry keeps form style with explode true.
    const json::Value* property_encoding = encoding != nullptr ? encoding->find(name) : nullptr;
    if (property_encoding != nullptr && property_encoding->is_object()) {
      if (const json::Value* style_member = string_member(*property_encoding, "style")) {
        auto read = read_form_style(style_member->as_string());
        // An unreadable style drops the whole property instead of falling back to form.
        if (!read) continue;
        style = read.value();
      }
      const json::Value* explode_member = property_encoding->find("explode");
      // A boolean "explode" wins. Otherwise the default of the style that was read applies, so an
      // entry giving only "spaceDelimited" takes explodes_by_default of that style, not true.
      explode = explode_member != nullptr && explode_member->is_bool() ? explode_member->as_bool()
                                                                       : explodes_by_default(style);
    }
    encodings.emplace(
        name, AllowedTypes{.numeric = numeric, .explode = explode, .style = style, .types = types.types});
  }
  return encodings;
}

}  // namespace vt::core
