// The count behind announce_parameter_builds: the same walk over path items, operations and
// parameter lists that the operation builders take, without building anything.
#include "core/openapi/load/parameter_census.h"

#include <string>
#include <string_view>

#include "core/openapi/load/operation_builder.h"
#include "core/openapi/load/operation_steps.h"
#include "core/openapi/load/parameters.h"
#include "http/methods.h"

namespace vt::core {

namespace {

// A reference into the document itself; other files are left to the builders.
const json::Value* local_target(const json::Value& ref, const json::Value& document) {
  if (!ref.is_string() || !ref.as_string().starts_with('#')) return nullptr;
  return evaluate_pointer(document, std::string_view(ref.as_string()).substr(1));
}

void announce_list(RefResolver& resolver, const json::Array& list, const std::string& context) {
  for (const json::Value& entry : list) {
    const json::Value* parameter = &entry;
    if (const json::Value* ref = entry.find("$ref")) parameter = local_target(*ref, resolver.document());
    if (parameter != nullptr) resolver.parameters.expect(*parameter, context);
  }
}

void announce_operation(RefResolver& resolver, std::string_view key, const json::Value& operation,
                        const json::Array& path_parameters) {
  if (http::parse_method_name(key) == http::Method{}) return;
  std::string context;
  if (resolver.dialect() == SchemaDialect::swagger2) {
    ConsumedMediaTypes consumed = consumed_media_types(operation, resolver.document());
    context = parameter_build_context(resolver.dialect(), consumed.body, consumed.form);
  }
  announce_list(resolver, path_parameters, context);
  announce_list(resolver, operation_parameters(operation), context);
}

}  // namespace

void announce_parameter_builds(RefResolver& resolver) {
  static const json::Array no_parameters;
  const json::Value* paths = resolver.document().find("paths");
  if (paths == nullptr || !paths->is_object()) return;
  for (const auto& [path_key, item] : paths->as_object()) {
    if (!item.is_object()) continue;
    const json::Value* parameters = item.find("parameters");
    const json::Array& path_parameters =
        parameters != nullptr && parameters->is_array() ? parameters->as_array() : no_parameters;
    for (const auto& [key, value] : item.as_object()) {
      if (key != "$ref") {
        if (value.is_object()) announce_operation(resolver, key, value, path_parameters);
      } else if (const json::Value* target = local_target(value, resolver.document());
                 target != nullptr && target->is_object()) {
        for (const auto& [target_key, target_value] : target->as_object()) {
          announce_operation(resolver, target_key, target_value, path_parameters);
        }
      }
    }
  }
}

}  // namespace vt::core
