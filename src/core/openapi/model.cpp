/*
 * Assembles the coverage model from an OpenAPI or Swagger document. build_coverage_model sets up
 * the base path and a reference resolver, and announces every parameter build before anything is
 * built. It then registers each path item and builds its operations, including those behind a
 * "$ref". Errors gathered by the resolver are moved into the model. A final pass marks each
 * operation of a later path whose route collides with an earlier one as shadowed by that route.
 * find_path looks paths up through path_index, which holds positions in paths.
 */
#include "core/openapi/model.h"

#include <tuple>
#include <variant>

#include "core/openapi/operation_builder.h"
#include "core/openapi/parameters.h"
#include "core/openapi/ref_resolver.h"
#include "core/openapi/registration.h"
#include "core/openapi/server_url.h"

namespace vt::core {

namespace {

void trim_trailing_slashes(std::optional<std::string>& path) {
  // "/api/" becomes "/api", and "/" becomes an empty string, not nullopt.
  if (!path) return;
  while (!path->empty() && path->back() == '/') path->pop_back();
}

// A later path whose route collides with an earlier one is shadowed by it for every method
// both declare.
void shadow_pass(CoverageModel& model) {
  // Collisions are gathered in a first loop and applied in a second, which looks each path up
  // again.
  std::vector<std::tuple<std::string, http::Method, std::string>> shadowed;
  for (const auto& [later, conflict] : model.conflicts) {
    PathItem* a = model.find_path(later);
    PathItem* b = model.find_path(conflict.route);
    if (a == nullptr || b == nullptr) continue;
    std::size_t position = 0;
    // next_method_operation advances position over the declared methods and stops when none is
    // left.
    while (auto entry = next_method_operation(a->methods, position)) {
      if (operation_for_method(b->methods, entry->first) != nullptr) {
        shadowed.emplace_back(later, entry->first, conflict.route);
      }
    }
  }
  for (auto& [later, method, by] : shadowed) {
    // find_path cannot return nullptr here: the same path was found in the first loop, and nothing
    // is removed in between.
    if (Operation* operation = operation_for_method(model.find_path(later)->methods, method)) {
      operation->shadowed_by = std::move(by);
    }
  }
}

void build_path_item(CoverageModel& model, RefResolver& resolver, const std::string& key, const json::Value& item) {
  static const json::Array no_parameters;
  const json::Value* parameters = item.find("parameters");
  const json::Array& path_parameters =
      parameters != nullptr && parameters->is_array() ? parameters->as_array() : no_parameters;

  // The path is registered even if it ends up with no operation.
  PathItem& path_item = register_path(model, key);
  for (const auto& [member_key, member_value] : item.as_object()) {
    if (member_key == "$ref") {
      // leave_scope below follows every resolve_ref, whether or not the target turned out to be a
      // usable object.
      auto target = resolver.resolve_ref(member_value, true);
      if (auto* value = std::get_if<const json::Value*>(&target); value != nullptr && (*value)->is_object()) {
        for (const auto& [target_key, target_value] : (*value)->as_object()) {
          // Operations of a referenced item are built with the referring item's path parameters.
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

PathItem* CoverageModel::find_path(std::string_view full_path) {
  auto it = path_index.find(std::string(full_path));
  return it == path_index.end() ? nullptr : &paths[it->second];
}

const PathItem* CoverageModel::find_path(std::string_view full_path) const {
  // Delegates to the non-const overload; the cast only lets one lookup serve both.
  return const_cast<CoverageModel*>(this)->find_path(full_path);
}

SchemaDialect schema_dialect(const json::Value& document) {
  // Any "swagger" member means Swagger 2.0, whatever its value. An "openapi" string such as
  // "3.1.0" gives 3.1, and anything else, a missing member included, falls back to 3.0.
  if (document.find("swagger") != nullptr) return SchemaDialect::swagger2;
  const json::Value* openapi = document.find("openapi");
  if (openapi != nullptr && openapi->is_string() && openapi->as_string().starts_with("3.1")) {
    return SchemaDialect::openapi31;
  }
  return SchemaDialect::openapi30;
}

CoverageModel new_coverage_model(std::size_t path_count, std::optional<std::string> base_path,
                                 std::optional<std::string> location) {
  CoverageModel model;
  model.paths.reserve(path_count);
  model.path_index.reserve(path_count);
  trim_trailing_slashes(base_path);
  model.base_path = std::move(base_path);
  model.location = std::move(location);
  return model;
}

CoverageModel build_coverage_model(const json::Value& document, std::optional<std::string> base_path,
                                   std::optional<std::string> location) {
  const json::Value* paths = document.find("paths");
  // Without a paths object the model stays empty, and the document's base path is not consulted.
  if (paths == nullptr || !paths->is_object()) return new_coverage_model(0, std::move(base_path), std::move(location));

  if (!base_path) base_path = document_base_path(document);
  // location is copied rather than moved because the resolver below needs it too.
  CoverageModel model = new_coverage_model(paths->size(), std::move(base_path), location);
  RefResolver resolver(document, schema_dialect(document), location);
  // Announced before any build, so the resolver's memo knows how many times each parameter will be
  // asked for.
  announce_parameter_builds(resolver);

  for (const auto& [key, item] : paths->as_object()) {
    if (item.is_object()) build_path_item(model, resolver, key, item);
  }
  // Errors are taken once all items are built; the shadow pass that follows records none.
  model.build_errors = resolver.take_build_errors();
  shadow_pass(model);
  return model;
}

}  // namespace vt::core
