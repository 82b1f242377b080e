/*
 * Creates an empty coverage model sized for its paths, and finds path items by their full path
 * text.
 */
#include "core/model.h"

#include <utility>

namespace vt::core {

namespace {

void trim_trailing_slashes(std::optional<std::string>& path) {
  if (!path) return;
  while (!path->empty() && path->back() == '/') path->pop_back();
}

}  // namespace

PathItem* CoverageModel::find_path(std::string_view full_path) {
  // The returned pointer addresses an element of paths and lasts only until that vector
  // reallocates.
  auto it = path_index.find(std::string(full_path));
  return it == path_index.end() ? nullptr : &paths[it->second];
}

const PathItem* CoverageModel::find_path(std::string_view full_path) const {
  return const_cast<CoverageModel*>(this)->find_path(full_path);
}

CoverageModel new_coverage_model(std::size_t path_count, std::optional<std::string> base_path,
                                 std::optional<std::string> location) {
  CoverageModel model;
  // Reserving path_count keeps those pointers valid while up to that many paths are added.
  model.paths.reserve(path_count);
  model.path_index.reserve(path_count);
  trim_trailing_slashes(base_path);
  model.base_path = std::move(base_path);
  model.location = std::move(location);
  return model;
}

}  // namespace vt::core
