// The walk over path items and operations that the loader takes, without building anything.
#include "core/load/operation_walk.h"

#include <string>
#include <string_view>

#include "http/methods.h"

namespace vt::core {

const json::Value* local_reference_target(const json::Value& ref, const json::Value& document) {
  if (!ref.is_string() || !ref.as_string().starts_with('#')) return nullptr;
  return evaluate_pointer(document, std::string_view(ref.as_string()).substr(1));
}

void visit_operations(const json::Value& document, const OperationVisitor& visit) {
  static const json::Array no_parameters;
  const json::Value* paths = document.find("paths");
  if (paths == nullptr || !paths->is_object()) return;
  for (const auto& [path_key, item] : paths->as_object()) {
    if (!item.is_object()) continue;
    const json::Value* parameters = item.find("parameters");
    const json::Array& path_parameters =
        parameters != nullptr && parameters->is_array() ? parameters->as_array() : no_parameters;
    auto visit_method = [&](const std::string& key, const json::Value& value) {
      if (http::parse_method_name(key) != http::Method{}) visit(key, value, path_parameters);
    };
    // As the loader: the item's own members when they are objects, a referenced item's all.
    for (const auto& [key, value] : item.as_object()) {
      if (key != "$ref") {
        if (value.is_object()) visit_method(key, value);
      } else if (const json::Value* target = local_reference_target(value, document);
                 target != nullptr && target->is_object()) {
        for (const auto& [target_key, target_value] : target->as_object())
          visit_method(target_key, target_value);
      }
    }
  }
}

}  // namespace vt::core
