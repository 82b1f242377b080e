// Loading a document into the coverage model: the paths in sorted key order, each registered
// with the operations of its methods, references resolved as they are met, and the shadowing of
// colliding routes settled once every path is in.
#include "core/load/model_loader.h"

#include <tuple>
#include <variant>

#include "core/load/operation_builder.h"
#include "core/load/ref_resolver.h"
#include "core/load/registration.h"
#include "core/load/schema_dialect.h"
#include "core/load/schema_prebuild.h"
#include "core/load/server_url.h"

namespace vt::core {

namespace {

// A later path whose route collides with an earlier one is shadowed by it for every method
// both declare.
void shadow_pass(CoverageModel& model) {
  std::vector<std::tuple<std::string, http::Method, std::string>> shadowed;
  for (const auto& [later, conflict] : model.conflicts) {
    PathItem* a = model.find_path(later);
    PathItem* b = model.find_path(conflict.route);
    if (a == nullptr || b == nullptr) continue;
    std::size_t position = 0;
    while (auto entry = next_method_operation(a->methods, position)) {
      if (operation_for_method(b->methods, entry->first) != nullptr) {
        shadowed.emplace_back(later, entry->first, conflict.route);
      }
    }
  }
  for (auto& [later, method, by] : shadowed) {
    if (Operation* operation = operation_for_method(model.find_path(later)->methods, method)) {
      operation->shadowed_by = std::move(by);
    }
  }
}

void build_path_item(CoverageModel& model, RefResolver& resolver, const std::string& key,
                     const json::Value& item) {
  static const json::Array no_parameters;
  const json::Value* parameters = item.find("parameters");
  const json::Array& path_parameters =
      parameters != nullptr && parameters->is_array() ? parameters->as_array() : no_parameters;

  PathItem& path_item = register_path(model, key);
  for (const auto& [member_key, member_value] : item.as_object()) {
    if (member_key == "$ref") {
      auto target = resolver.resolve_ref(member_value, true);
      if (target && target.value()->is_object()) {
        for (const auto& [target_key, target_value] : target.value()->as_object()) {
          build_operation(path_item.methods, target_key, key, target_value, resolver, path_parameters);
        }
      }
      resolver.leave_scope();
    } else if (member_value.is_object()) {
      build_operation(path_item.methods, member_key, key, member_value, resolver, path_parameters);
    }
  }
}

}  // namespace

CoverageModel build_coverage_model(const json::Value& document, std::optional<std::string> base_path,
                                   std::optional<std::string> location, unsigned threads) {
  const json::Value* paths = document.find("paths");
  if (paths == nullptr || !paths->is_object())
    return new_coverage_model(0, std::move(base_path), std::move(location));

  if (!base_path) base_path = document_base_path(document);
  CoverageModel model = new_coverage_model(paths->size(), std::move(base_path), location);
  // Every schema of the load holds the definitions it references as one shared copy each.
  hydration::SharedTargets targets;
  RefResolver resolver(document, schema_dialect(document), location, &targets);
  prebuild_schemas(resolver, location, threads, [&] {
    for (const auto& [key, item] : paths->as_object()) {
      if (item.is_object()) build_path_item(model, resolver, key, item);
    }
  });
  model.build_errors = resolver.take_build_errors();
  shadow_pass(model);
  return model;
}

}  // namespace vt::core
