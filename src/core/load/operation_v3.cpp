// Belongs to the operation_builder unit (operation_builder.h).
// The OpenAPI 3.0 and 3.1 operation builder; request bodies become one body parameter per
// media type.
#include <string>
#include <utility>
#include <variant>

#include "core/content.h"
#include "core/load/operation_builder.h"
#include "core/load/operation_steps.h"
#include "core/load/parameter_rules.h"
#include "core/load/responses.h"
#include "core/load/schema_coverage.h"
#include "core/load/schema_record.h"
#include "core/load/validator_build.h"
#include "http/media_type.h"
#include "jcover/marking.h"

namespace vt::core {

namespace {

// The pre-walk marks of a body by how its fields arrive: plain text is only ever a string, form
// fields are strings and a multipart field may be a file.
void mark_body_by_media_type(const std::string& media_type, const json::Value& schema,
                             jcover::KeywordEntries& map, jcover::SharedPartCache* parts) {
  if (is_plain_text_media_type(media_type)) {
    jcover::mark_string_only_constraints(schema, schema, map, "");
  } else if (media_type == "application/x-www-form-urlencoded") {
    mark_form_body_entries(schema, map);
  } else if (media_type.starts_with("multipart/")) {
    jcover::mark_binary_body_entries(schema, map);
    mark_form_body_entries(schema, map);
  } else {
    jcover::mark_binary_body_entries(schema, map);
  }
  jcover::mark_property_name_entries(schema, map, parts);
}

bool is_xml_body_media_type(const std::string& media_type) {
  auto parsed = http::parse_media_type(media_type);
  return parsed.ok() && is_xml_media_type(parsed->type, parsed->subtype);
}

}  // namespace

const std::string& request_body_build_context(std::string& context, const std::string& media_type,
                                              SchemaDialect dialect) {
  context.assign("request body");
  context.push_back('\0');
  context += media_type;
  context.push_back('\0');
  context.push_back(static_cast<char>(dialect));
  return context;
}

BuildOutcome<Parameter> build_request_body_once(const std::string& media_type, const json::Value& media,
                                                RefResolver& resolver) {
  const json::Value* schema_member = media.find("schema");
  const json::Value* encoding = media.find("encoding");
  if (encoding != nullptr && !encoding->is_object()) encoding = nullptr;

  bool fragile = true;
  auto hydrated = hydrate_schema(*schema_member, resolver.document(), resolver.shared_targets(), &fragile);
  if (!hydrated) return std::move(hydrated).error();
  SchemaRecordSteps steps;
  steps.draft = schema_draft(resolver.dialect());
  steps.references_resolve = !fragile;
  steps.validators = &resolver.validators;
  // Only requests sent as this very media type are decoded, so only XML bodies read hints.
  steps.xml_hints = is_xml_body_media_type(media_type);
  steps.before_walk = [media_type, parts = resolver.validators.shared_parts()](const json::Value& schema,
                                                                               jcover::KeywordEntries& map) {
    mark_body_by_media_type(media_type, schema, map, parts.get());
    return true;
  };
  auto built = build_schema_record(std::move(hydrated).value(), steps);
  if (!built) return std::move(built).error();

  Parameter body;
  body.property_encodings = build_property_encodings(*built->schema, encoding);
  body.location = ParameterLocation::body;
  body.form = OpenApiForm{};
  body.name = media_type;
  body.media_type = media_type;
  keep_schema_record(std::move(built).value(), body);
  return body;
}

namespace {

// A media type object repeated under the same key (one body sent to many operations) is built
// once; its uses share the schema, layout and validator. The object is a node of the document or
// of a file the resolver keeps, so the memo holds it by address.
BuildOutcome<Parameter> build_request_body(const std::string& media_type, const json::Value& media,
                                           RefResolver& resolver) {
  // The context's room is the thread's, reused from one body to the next: it is read before the
  // build runs, and no build asks for another body.
  thread_local std::string context;
  return resolver.parameters.get_node(media,
                                      request_body_build_context(context, media_type, resolver.dialect()),
                                      [&] { return build_request_body_once(media_type, media, resolver); });
}

void add_request_bodies(const json::Value& value, RefResolver& resolver, ParameterList& parameters,
                        std::vector<BuildError>& errors) {
  const json::Value* request_body = value.find("requestBody");
  if (request_body == nullptr || !request_body->is_object() || request_body->size() == 0) return;
  if (const json::Value* ref = request_body->find("$ref")) {
    auto target = resolver.resolve_ref(*ref, false);
    if (!target) {
      errors.push_back(std::move(target).error());
      return;
    }
    request_body = target.value();
    if (!request_body->is_object()) {
      errors.push_back(invalid_type("$ref", jcover::kTypeObject));
      return;
    }
  }
  const json::Value* content = request_body->find("content");
  if (content == nullptr || !content->is_object()) return;
  for (const auto& [media_type, media] : content->as_object()) {
    if (media.find("schema") == nullptr) continue;
    auto body = build_request_body(media_type, media, resolver);
    if (!body) {
      errors.push_back(std::move(body).error());
      continue;
    }
    parameters.merge(std::move(body).value());
  }
}

}  // namespace

void build_operation_v3(MethodTable& table, std::string_view key, std::string_view path_key,
                        const json::Value& value, RefResolver& resolver, const json::Array& path_parameters) {
  http::Method method = http::parse_method_name(key);
  if (method == http::Method{}) return;
  Operation& operation = operation_entry(table, method);
  fill_operation_header(operation, value);

  std::vector<BuildError> errors;
  ParameterList parameters(operation.parameters);
  const json::Array& own = operation_parameters(value);
  parameters.reserve(parameter_room(path_parameters, own, path_key));
  add_parameter_list(path_parameters, resolver, parameters, errors);
  add_parameter_list(own, resolver, parameters, errors);
  add_implicit_path_parameters(resolver, parameters, path_key);
  add_request_bodies(value, resolver, parameters, errors);
  build_responses(operation.response_coverage, value, resolver, schema_draft(resolver.dialect()), errors);
  resolver.append_build_errors(method, path_key, std::move(errors));
}

}  // namespace vt::core
