// The coverage model: the loaded specification with all coverage state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/openapi/method_table.h"
#include "core/openapi/registration_types.h"
#include "core/openapi/routes.h"
#include "json/value.h"

namespace vt::core {

struct PathItem {
  std::string path;  // the full path: base path followed by the document's path key
  MethodTable methods;
};

// How the document's schemas are validated; steers loading only, never stored in the model.
enum class SchemaDialect : std::uint8_t { swagger2 = 0, openapi30 = 1, openapi31 = 2 };

struct CoverageModel {
  Routes routes;
  std::vector<PathItem> paths;  // in registration order (sorted path keys)
  std::unordered_map<std::string, std::size_t> path_index;
  std::vector<BuildErrorRecord> build_errors;
  std::vector<ParsedTemplate> templates;
  std::optional<std::string> base_path;  // never ends with '/'
  std::optional<std::string> location;
  std::unordered_map<std::string, RouteConflict> conflicts;
  std::unordered_map<std::string, UnroutableReason> unroutable;
  std::unordered_map<std::string, std::vector<std::string>> fragments;

  PathItem* find_path(std::string_view full_path);
  const PathItem* find_path(std::string_view full_path) const;
};

// Never fails: whatever of the document cannot be used is left out or recorded.
CoverageModel build_coverage_model(const json::Value& document, std::optional<std::string> base_path,
                                   std::optional<std::string> location);
CoverageModel new_coverage_model(std::size_t path_count, std::optional<std::string> base_path,
                                 std::optional<std::string> location);
SchemaDialect schema_dialect(const json::Value& document);

}  // namespace vt::core
