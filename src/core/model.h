// The coverage model: the loaded specification with all coverage state.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/method_table.h"
#include "core/registration_types.h"
#include "json/value.h"
#include "router/router.h"

namespace vt::core {

// The path router of a model: each registered route maps to its full path text.
using Routes = router::Router;

struct PathItem {
  std::string path;  // the full path: base path followed by the document's path key
  MethodTable methods;
};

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

CoverageModel new_coverage_model(std::size_t path_count, std::optional<std::string> base_path,
                                 std::optional<std::string> location);

}  // namespace vt::core
