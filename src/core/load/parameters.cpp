/*
 * Turns one parameter object into a Parameter through one of two branches, chosen by the
 * resolver's dialect. build_parameter_once checks "name" and "in". Then build_v2 or build_v3
 * hydrates the schema and reads the serialisation settings. It hands them on to
 * build_schema_parameter or build_body_parameter_v2, together with the load's ValidatorCache and
 * whether hydration left the references sound. build_parameter and build_document_parameter wrap
 * this in the resolver's parameter memo. The memo is keyed by the object and a context string, so
 * a Swagger 2.0 parameter built under other media types is not shared.
 */
#include "core/load/parameters.h"

#include <string>
#include <utility>

#include "core/load/parameter_coverage.h"
#include "core/load/parameter_rules.h"
#include "core/load/schema_coverage.h"
#include "core/load/validator_build.h"

namespace vt::core {

namespace {

using jcover::kTypeBoolean;
using jcover::kTypeString;

// "in" is matched case-sensitively. Any other text, "body" and "formData" included, is
// InvalidValue.
BuildOutcome<Parameter> build_v3(RefResolver& context, const json::Value& parameter, std::string name,
                                 const std::string& in) {
  ParameterLocation location;
  if (in == "path") {
    location = ParameterLocation::path;
  } else if (in == "query") {
    location = ParameterLocation::query;
  } else if (in == "header") {
    location = ParameterLocation::header;
  } else if (in == "cookie") {
    location = ParameterLocation::cookie;
  } else {
    return invalid_value(in, "in");
  }
  const json::Value* schema_member = parameter.find("schema");
  if (schema_member == nullptr) return missing_field("schema", 0);
  // Starts true, so unless hydration clears it, the builder is told that the references do not
  // resolve (it receives !fragile).
  bool fragile = true;
  auto schema = hydrate_schema(*schema_member, context.document(), context.shared_targets(), &fragile);
  if (!schema) return std::move(schema).error();

  // Header and cookie parameters name no style: their values are written as simple and as form
  // ones.
  ParameterStyle style =
      location == ParameterLocation::cookie ? ParameterStyle::form : ParameterStyle::simple;
  // Only path and query parameters read "style"; a "style" on a header or cookie is ignored.
  if (location == ParameterLocation::path || location == ParameterLocation::query) {
    auto read =
        location == ParameterLocation::path ? read_path_style(parameter) : read_query_style(parameter);
    if (!read) return std::move(read).error();
    style = read.value();
  }
  bool explode = false;
  if (const json::Value* member = parameter.find("explode")) {
    // A present but non-boolean "explode" fails the build rather than falling back to the default.
    if (!member->is_bool()) return invalid_type("explode", kTypeBoolean);
    explode = member->as_bool();
  } else {
    explode = explodes_by_default(style);
  }

  jsonschema::Draft draft = schema_draft(context.dialect());
  json::Value prepared = std::move(schema).value();
  ValidatorCache* validators = &context.validators;
  return build_schema_parameter(location, OpenApiForm{.style = style, .explode = explode}, std::move(name),
                                std::move(prepared), draft, validators, !fragile);
}

BuildOutcome<Parameter> build_v2(RefResolver& context, const json::Value& parameter, std::string name,
                                 const std::string& in) {
  // Swagger 2.0 schemas are always compiled as Draft 4, whatever they declare.
  const jsonschema::Draft draft = jsonschema::Draft::draft4;
  const json::Value& document = context.document();
  // A body reads no collectionFormat. Its marking depends on the resolver's media types, which is
  // why they enter the memo context.
  if (in == "body") {
    const json::Value* schema_member = parameter.find("schema");
    if (schema_member == nullptr) return missing_field("schema", 0);
    bool fragile = true;
    auto schema = hydrate_schema(*schema_member, document, context.shared_targets(), &fragile);
    if (!schema) return std::move(schema).error();
    return build_body_parameter_v2(std::move(name), context.body_media_type, std::move(schema).value(),
                                   context.form_media_type, draft, &context.validators, !fragile);
  }
  bool path = in == "path";
  bool header = in == "header";
  bool query = in == "query";
  bool form = in == "formData";
  // "cookie" is not a Swagger 2.0 location and ends here.
  if (!path && !header && !query && !form) return invalid_value(in, "in");

  bool fragile = true;
  auto schema = parameter_schema_v2(parameter, form ? SchemaMembers::form : SchemaMembers::non_form, document,
                                    context.shared_targets(), &fragile);
  if (!schema) return std::move(schema).error();
  json::Value prepared = std::move(schema).value();
  if (form) {
    // Copied in after hydration: the "type" member is taken as written, whatever it holds.
    if (const json::Value* type = parameter.find("type")) prepared.insert("type", *type);
  }
  auto format =
      path || header ? read_collection_format_no_multi(parameter) : read_collection_format(parameter);
  if (!format) return std::move(format).error();
  ValidatorCache* validators = &context.validators;
  CollectionFormat collection = format.value();
  // After the check above, form_data is the only case left for the last branch.
  const ParameterLocation location = path     ? ParameterLocation::path
                                     : header ? ParameterLocation::header
                                     : query  ? ParameterLocation::query
                                              : ParameterLocation::form_data;
  return build_schema_parameter(location, SwaggerForm{.collection_format = collection}, std::move(name),
                                std::move(prepared), draft, validators, !fragile);
}

}  // namespace

BuildOutcome<Parameter> build_parameter_once(RefResolver& context, const json::Value& parameter) {
  // find is called only on a parameter with members; an empty object reports a missing "name".
  const json::Value* name = parameter.size() > 0 ? parameter.find("name") : nullptr;
  if (name == nullptr) return missing_field("name", kTypeString);
  if (!name->is_string()) return invalid_type("name", kTypeString);
  const json::Value* in = parameter.find("in");
  if (in == nullptr) return missing_field("in", kTypeString);
  if (!in->is_string()) return invalid_type("in", kTypeString);
  // Any dialect other than Swagger 2.0 takes the OpenAPI 3 branch.
  if (context.dialect() == SchemaDialect::swagger2) {
    return build_v2(context, parameter, name->as_string(), in->as_string());
  }
  return build_v3(context, parameter, name->as_string(), in->as_string());
}

std::string parameter_build_context(SchemaDialect dialect, const std::string& body_media_type,
                                    const std::optional<std::string>& form_media_type) {
  if (dialect != SchemaDialect::swagger2) return std::string();
  // For example, body "application/json" with no form type gives "application/json\n", and with
  // form type "multipart/form-data" it gives "application/json\nform multipart/form-data". OpenAPI
  // 3 always gives the empty string, so all its builds of one object share one entry.
  return body_media_type + (form_media_type ? "\nform " + *form_media_type : "\n");
}

BuildOutcome<Parameter> build_parameter(RefResolver& context, const json::Value& parameter) {
  std::string build_context =
      parameter_build_context(context.dialect(), context.body_media_type, context.form_media_type);
  // The builder runs only when the memo has no entry for this parameter and context.
  return context.parameters.get(parameter, build_context,
                                [&] { return build_parameter_once(context, parameter); });
}

BuildOutcome<Parameter> build_document_parameter(RefResolver& context, const json::Value& parameter,
                                                 std::string_view build_context) {
  // The caller's `build_context` must equal what parameter_build_context gives for the resolver's
  // current media types, or a build made under other types could be handed back.
  return context.parameters.get_node(parameter, build_context,
                                     [&] { return build_parameter_once(context, parameter); });
}

}  // namespace vt::core
