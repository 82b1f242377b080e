// Belongs to the operation_builder unit (operation_builder.h).
// The Swagger 2.0 operation builder: bodies and form fields are parameters, whose media types
// come from "consumes".
#include <optional>
#include <string>
#include <utility>

#include "core/load/operation_builder.h"
#include "core/load/operation_steps.h"
#include "core/load/parameter_rules.h"
#include "core/load/responses.h"

namespace vt::core {

namespace {

// The operation's own "consumes" wins over the document's. A non-array at either level counts as
// absent; nullptr when neither applies.
const json::Array* consumes_list(const json::Value& value, const json::Value& document) {
  if (const json::Value* own = value.find("consumes"); own != nullptr && own->is_array())
    return &own->as_array();
  if (const json::Value* top = document.find("consumes"); top != nullptr && top->is_array())
    return &top->as_array();
  return nullptr;
}

bool is_form_capable(const std::string& media_type) {
  return media_type == "application/x-www-form-urlencoded" || media_type.starts_with("multipart/") ||
         is_plain_text_media_type(media_type);
}

// Form fields are decoded by one media type only when the operation accepts nothing but form,
// multipart or plain-text bodies: then the first of them.
std::optional<std::string> form_media_type_of(const json::Array* consumes) {
  // No "consumes", or an empty one, means no form media type.
  if (consumes == nullptr || consumes->empty()) return std::nullopt;
  for (const json::Value& member : *consumes) {
    // One entry that is not a string or not a form-capable type rules out the whole list. Example:
    // ["multipart/form-data", "application/json"] gives none.
    if (!member.is_string() || !is_form_capable(member.as_string())) return std::nullopt;
  }
  // front() is known to be a string because every entry passed the check above.
  return consumes->front().as_string();
}

std::string body_media_type_of(const json::Array* consumes) {
  if (consumes != nullptr) {
    for (const json::Value& member : *consumes) {
      // Non-string entries are skipped. Example: [5, "application/xml"] gives "application/xml".
      if (member.is_string()) return member.as_string();
    }
  }
  return "application/json";
}

}  // namespace

ConsumedMediaTypes consumed_media_types(const json::Value& operation, const json::Value& document) {
  const json::Array* consumes = consumes_list(operation, document);
  return ConsumedMediaTypes{form_media_type_of(consumes), body_media_type_of(consumes)};
}

void build_operation_v2(MethodTable& table, std::string_view key, std::string_view path_key,
                        const json::Value& value, RefResolver& resolver, const json::Array& path_parameters) {
  http::Method method = http::parse_method_name(key);
  // A key that names no method builds nothing and adds no table entry.
  if (method == http::Method{}) return;
  Operation& operation = operation_entry(table, method);
  fill_operation_header(operation, value);

  ConsumedMediaTypes consumed = consumed_media_types(value, resolver.document());
  // These resolver fields are shared state that add_parameter_list reads into its build context,
  // so they must be set before either list is added.
  resolver.form_media_type = std::move(consumed.form);
  resolver.body_media_type = std::move(consumed.body);
  std::vector<BuildError> errors;
  ParameterList parameters(operation.parameters);
  const json::Array& own = operation_parameters(value);
  parameters.reserve(parameter_room(path_parameters, own, path_key));
  add_parameter_list(path_parameters, resolver, parameters, errors);
  add_parameter_list(own, resolver, parameters, errors);
  // Restoring the defaults keeps this operation's "consumes" from reaching the implicit path
  // parameters, the responses and later operations.
  resolver.form_media_type.reset();
  resolver.body_media_type = "application/json";

  add_implicit_path_parameters(resolver, parameters, path_key);
  build_responses(operation.response_coverage, value, resolver, jsonschema::Draft::draft4, errors);
  // All errors of this operation are recorded together under its method and path key.
  resolver.append_build_errors(method, path_key, std::move(errors));
}

}  // namespace vt::core
