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
  // Only strings starting with '#' are followed: "#/components/parameters/id" is evaluated as the
  // pointer "/components/parameters/id", while a reference to another file yields nullptr.
  if (!ref.is_string() || !ref.as_string().starts_with('#')) return nullptr;
  return evaluate_pointer(document, std::string_view(ref.as_string()).substr(1));
}

// A reference whose target is nullptr is passed over, so that parameter is never announced; a
// found target is announced as it stands, without following any reference inside it.
void announce_list(RefResolver& resolver, const json::Array& list, const std::string& context) {
  for (const json::Value& entry : list) {
    const json::Value* parameter = &entry;
    if (const json::Value* ref = entry.find("$ref")) parameter = local_target(*ref, resolver.document());
    if (parameter != nullptr) resolver.parameters.expect(*parameter, context);
  }
}

// Only Swagger 2.0 builds depend on what the operation consumes, so there the context comes from
// its body and form media types; for OpenAPI 3 it stays empty.
void announce_operation(RefResolver& resolver, const json::Value& operation,
                        const json::Array& path_parameters) {
  std::string context;
  if (resolver.dialect() == SchemaDialect::swagger2) {
    ConsumedMediaTypes consumed = consumed_media_types(operation, resolver.document());
    context = parameter_build_context(resolver.dialect(), consumed.body, consumed.form);
  }
  // Path-level parameters are announced first, then the operation's own, both under the same
  // context.
  announce_list(resolver, path_parameters, context);
  announce_list(resolver, operation_parameters(operation), context);
}

}  // namespace

const json::Value* local_reference_target(const json::Value& ref, const json::Value& document) {
  return local_target(ref, document);
}

void visit_operations(const json::Value& document, const OperationVisitor& visit) {
  // The static empty array lets path_parameters stay a reference when the item has no usable
  // "parameters".
  static const json::Array no_parameters;
  const json::Value* paths = document.find("paths");
  if (paths == nullptr || !paths->is_object()) return;
  for (const auto& [path_key, item] : paths->as_object()) {
    if (!item.is_object()) continue;
    const json::Value* parameters = item.find("parameters");
    const json::Array& path_parameters =
        parameters != nullptr && parameters->is_array() ? parameters->as_array() : no_parameters;
    auto visit_method = [&](const std::string& key, const json::Value& value) {
      // parse_method_name gives the default Method for keys that name no method, such as "summary"
      // or "parameters", and those are skipped.
      if (http::parse_method_name(key) != http::Method{}) visit(key, value, path_parameters);
    };
    // As the loader: the item's own members when they are objects, a referenced item's all.
    for (const auto& [key, value] : item.as_object()) {
      if (key != "$ref") {
        if (value.is_object()) visit_method(key, value);
      } else if (const json::Value* target = local_target(value, document); target != nullptr && target->is_object()) {
        for (const auto& [target_key, target_value] : target->as_object()) visit_method(target_key, target_value);
      }
    }
  }
}

void announce_parameter_builds(RefResolver& resolver) {
  // The method key plays no part in the count and is ignored.
  visit_operations(resolver.document(), [&](std::string_view, const json::Value& operation,
                                            const json::Array& path_parameters) {
    announce_operation(resolver, operation, path_parameters);
  });
}

}  // namespace vt::core
