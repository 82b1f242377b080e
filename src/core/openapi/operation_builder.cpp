/*
 * For each method key of a path item, obtains the method's operation entry from the table and
 * fills in its tags, operationId and deprecation flag from the operation object. The build errors
 * are then handed to the resolver under the method and path key.
 */
#include "core/openapi/operation_builder.h"

#include <vector>

namespace vt::core {

namespace {

// What every operation carries whatever the dialect: tags, id and deprecation.
void fill_operation_header(Operation& operation, const json::Value& value) {
  // Non-string tags are skipped, and an id or deprecation flag of the wrong type leaves its field
  // unchanged.
  if (const json::Value* tags = value.find("tags"); tags != nullptr && tags->is_array()) {
    for (const json::Value& tag : tags->as_array()) {
      if (tag.is_string()) operation.tags.push_back(tag.as_string());
    }
  }
  if (const json::Value* id = value.find("operationId"); id != nullptr && id->is_string()) {
    operation.operation_id = id->as_string();
  }
  if (const json::Value* deprecated = value.find("deprecated"); deprecated != nullptr && deprecated->is_bool()) {
    operation.deprecated = deprecated->as_bool();
  }
}

}  // namespace

void build_operation(MethodTable& table, std::string_view key, std::string_view path_key, const json::Value& value,
                     RefResolver& resolver, const json::Array& path_parameters) {
  (void)path_parameters;
  http::Method method = http::parse_method_name(key);
  // The default Method marks a key that names no method, such as "summary", and nothing is
  // recorded for it.
  if (method == http::Method{}) return;
  Operation& operation = operation_entry(table, method);
  std::vector<BuildError> errors;
  if (value.is_object()) fill_operation_header(operation, value);
  resolver.append_build_errors(method, path_key, std::move(errors));
}

}  // namespace vt::core
