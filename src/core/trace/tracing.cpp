/*
 * Routes a recorded interaction's path to a documented operation, then records the hit, the
 * parameter values and the response. Routing tries the model's router first and then scans the
 * parsed templates in turn. When the matched path lacks the request's method, a later-registered
 * template of the same shape that has the method takes over. The Routed record carries the matched
 * path and its captured values from routing through to parameter tracing.
 */
#include "core/trace/tracing.h"

#include <optional>

#include "core/trace/parameter_tracing.h"
#include "core/trace/response_accounting.h"
#include "router/path_template.h"

namespace vt::core {

namespace {

// route fills it and same_shape_operation may rewrite it. params.routed can point at routed_params
// inside this same object, so a Routed must not be copied or moved once routed.
struct Routed {
  const std::string* full_path = nullptr;
  PathParams params;
  router::Params routed_params;                      // the router's match, filled in place
  const ParsedTemplate* scanned_template = nullptr;  // when the fallback scan found it
};

// Returns false when neither the router nor any template matches, and full_path then stays null.
// On success full_path points into the model, which must outlive it.
bool route(const CoverageModel& model, std::string_view text, Routed& routed) {
  if (const std::string* full_path = model.routes.find(text, routed.routed_params)) {
    routed.full_path = full_path;
    routed.params.routed = &routed.routed_params;
    return true;
  }
  for (const ParsedTemplate& parsed : model.templates) {
    // Cleared for each candidate, so only the matching template's captures remain.
    routed.params.scanned.clear();
    if (router::match_template_segments(parsed.segments, text, routed.params.scanned)) {
      routed.full_path = &parsed.path;
      routed.scanned_template = &parsed;
      return true;
    }
  }
  return false;
}

// The routed path lacks the request's method. Templates of the same shape (such as
// "/users/{id}" and "/users/{name}") cannot be told apart by the path, so the request belongs
// to the first one registered after the routed path that declares the method; its parameter
// values are then read under that template's own names.
Operation* same_shape_operation(CoverageModel& model, std::string_view text, http::Method method,
                                Routed& routed) {
  if (model.templates.empty()) return nullptr;
  auto routed_position = model.path_index.find(*routed.full_path);
  if (routed_position == model.path_index.end()) return nullptr;
  // parsed owns the segments when the router made the match, which keeps shape valid through the
  // loop.
  std::optional<std::vector<router::TemplateSegment>> parsed;
  const std::vector<router::TemplateSegment>* shape = nullptr;
  if (routed.scanned_template != nullptr) {
    shape = &routed.scanned_template->segments;
  } else {
    parsed = router::parse_path_template(router::route_path(*routed.full_path));
    if (!parsed) return nullptr;
    shape = &*parsed;
  }
  std::vector<router::Param> params;
  for (const ParsedTemplate& candidate : model.templates) {
    auto position = model.path_index.find(candidate.path);
    // The routed path's own position fails the comparison, so it can never be picked again here.
    if (position == model.path_index.end() || position->second <= routed_position->second) continue;
    if (!router::same_template_shape(candidate.segments, *shape)) continue;
    PathItem& item = model.paths[position->second];
    Operation* operation = operation_for_method(item.methods, method);
    if (operation == nullptr) continue;
    params.clear();
    if (!router::match_template_segments(candidate.segments, text, params)) continue;
    routed.full_path = &candidate.path;
    // The values now live in scanned under the candidate's own names, so the router's match must
    // no longer be read.
    routed.params.routed = nullptr;
    routed.params.scanned = std::move(params);
    return operation;
  }
  return nullptr;
}

}  // namespace

std::string path_with_fragment(const Interaction& interaction) {
  const url::Url& url = interaction.request.url;
  std::string_view path = url.path();
  // For example, path "/docs" with fragment "/pets/1" gives "/docs#/pets/1". An empty fragment
  // counts as none.
  if (auto fragment = url.fragment(); fragment && !fragment->empty()) {
    std::string text(path);
    text += '#';
    text += *fragment;
    return text;
  }
  std::string text;
  text.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    // With no fragment, an encoded '#' in the path is decoded, so "/docs%23/pets" becomes
    // "/docs#/pets". Near the end, compare sees fewer than three characters and finds no match.
    if (path.compare(i, 3, "%23") == 0) {
      text += '#';
      i += 2;
    } else {
      text += path[i];
    }
  }
  return text;
}

std::string_view routing_text(const CoverageModel& model, const Interaction& interaction,
                              std::string& rewritten) {
  std::string_view text = interaction.request.url.path();
  // The returned view points into rewritten or into the interaction's URL, so both must outlive
  // it.
  if (!model.fragments.empty()) {
    rewritten = path_with_fragment(interaction);
    text = rewritten;
  }
  return router::route_path(text);
}

void trace_interaction(CoverageModel& model, const Interaction& interaction) {
  std::string rewritten;
  std::string_view text = routing_text(model, interaction, rewritten);

  Routed routed;
  // An interaction that does not route, whose path is not in the model, or whose method no
  // suitable template declares, leaves every counter unchanged.
  if (!route(model, text, routed)) return;
  PathItem* item = model.find_path(*routed.full_path);
  if (item == nullptr) return;
  Operation* operation = operation_for_method(item->methods, interaction.request.method);
  if (operation == nullptr) operation = same_shape_operation(model, text, interaction.request.method, routed);
  if (operation == nullptr) return;

  // first_hit keeps the timestamp of the first counted interaction, set just before the count
  // leaves zero.
  if (operation->hits == 0) operation->first_hit = interaction.timestamp;
  ++operation->hits;

  trace_operation_parameters(*operation, routed.params, interaction);
  if (interaction.response) record_response(operation->response_coverage, observe_response(interaction));
}

}  // namespace vt::core
