/*
 * Turns each path key of the document into a full path (base path prepended) and records it in the
 * coverage model: its '#'-folded form, a route in the router or the reason it cannot be routed, a
 * conflict with an earlier route together with the parameter renames between the two, and a parsed
 * fallback template. register_path is the entry point. It hands routable paths to register_route,
 * which adds a parsed template after any refusal or conflict. It then returns the model's one
 * PathItem for that full path, so a full path met again yields the item already kept.
 */
#include "core/load/registration.h"

#include <string>

#include "router/path_template.h"

namespace vt::core {

namespace {

// A second '{' within one '/'-separated segment.
bool has_two_params_in_a_segment(std::string_view path) {
  // open_seen tells whether the current segment already holds a '{', and each '/' resets it.
  // Example: "/a/{x}.{y}" returns true at the second '{', while "/{x}/{y}" returns false.
  bool open_seen = false;
  for (char c : path) {
    if (c == '/') {
      open_seen = false;
    } else if (c == '{') {
      if (open_seen) return true;
      open_seen = true;
    }
  }
  return false;
}

}  // namespace

void add_parsed_template(CoverageModel& model, const std::string& full_path) {
  // Only a template that parses is kept; one that does not leaves neither a template nor an error.
  auto segments = router::parse_path_template(router::route_path(full_path));
  if (segments) model.templates.push_back(ParsedTemplate{std::move(*segments), full_path});
}

PathItem& register_path(CoverageModel& model, std::string_view key) {
  // Example: base path "/v1" and key "/pets" give "/v1/pets"; without a base path the key is used
  // as written.
  std::string full_path = model.base_path ? *model.base_path + std::string(key) : std::string(key);

  // Several full paths may collect under one folded key.
  if (auto folded = router::fold_fragment_path(full_path)) model.fragments[*folded].push_back(full_path);

  // Such a path never reaches the router: it is marked unroutable and kept only as a parsed
  // template for the fallback scan.
  if (has_two_params_in_a_segment(full_path)) {
    model.unroutable[full_path] = UnroutableReason::multiple_params_in_segment;
    add_parsed_template(model, full_path);
  } else {
    register_route(model, full_path, router::route_path(full_path));
  }

  if (PathItem* existing = model.find_path(full_path)) return *existing;
  // The index takes the position the item is about to occupy, so it is recorded before the
  // push_back.
  model.path_index.emplace(full_path, model.paths.size());
  model.paths.push_back(PathItem{std::move(full_path), MethodTable{}});
  return model.paths.back();
}

namespace {

// Later name -> earlier name for each position where both routes hold a whole-segment
// parameter with different names.
std::unordered_map<std::string, std::string> parameter_renames(std::string_view later,
                                                               std::string_view earlier) {
  // Empty pieces are kept, so "/a/{id}" splits into "", "a", "{id}" and both paths line up from
  // the leading slash.
  auto split = [](std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
      std::size_t slash = text.find('/', start);
      pieces.push_back(
          text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
      if (slash == std::string_view::npos) return pieces;
      start = slash + 1;
    }
  };
  auto name_of = [](std::string_view segment) -> std::optional<std::string_view> {
    // Only a whole segment in braces has a name; "{id}.json" or "x{id}" give none.
    if (segment.size() < 2 || segment.front() != '{' || segment.back() != '}') return std::nullopt;
    return segment.substr(1, segment.size() - 2);
  };
  std::unordered_map<std::string, std::string> renames;
  auto later_pieces = split(later);
  auto earlier_pieces = split(earlier);
  // Positions are compared only up to the shorter path. Example: later "/users/{uid}" against
  // earlier "/users/{id}" yields {"uid" -> "id"}.
  for (std::size_t i = 0; i < earlier_pieces.size() && i < later_pieces.size(); ++i) {
    auto later_name = name_of(later_pieces[i]);
    auto earlier_name = name_of(earlier_pieces[i]);
    if (later_name && earlier_name && *later_name != *earlier_name) {
      renames[std::string(*later_name)] = std::string(*earlier_name);
    }
  }
  return renames;
}

}  // namespace

void register_route(CoverageModel& model, const std::string& full_path, std::string_view route) {
  // An insert without error records nothing further and builds no fallback template.
  auto error = model.routes.insert(route, full_path);
  if (!error) return;
  using Kind = router::InsertError::Kind;
  switch (error->kind) {
    case Kind::conflict:
      model.conflicts[full_path] =
          RouteConflict{error->conflict_route, parameter_renames(full_path, error->conflict_route)};
      break;
    case Kind::two_params_in_segment:
      model.unroutable[full_path] = UnroutableReason::multiple_params_in_segment;
      break;
    case Kind::invalid_catch_all:
      model.unroutable[full_path] = UnroutableReason::invalid_catch_all;
      break;
    case Kind::invalid_param:
    case Kind::too_many_params:  // too many to route: kept, and reachable through the fallback scan
      model.unroutable[full_path] = UnroutableReason::invalid_param;
      break;
  }
  // Every refused or conflicting path also gets a parsed template, whatever the kind of error.
  add_parsed_template(model, full_path);
}

}  // namespace vt::core
