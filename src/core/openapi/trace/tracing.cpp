/*
 * Finds the documented operation an interaction belongs to and passes it on to parameter and
 * response tracing. The routing text is the request path, with its fragment restored when the
 * model declares fragments and one trailing slash dropped. That text is first looked up in the
 * router; on a miss, each parsed template is scanned segment by segment, and pattern segments are
 * solved by a memoised backtracking search. When the routed path lacks the request's method, a
 * later-registered template of the same shape that declares the method takes the request. A hit
 * counts the operation, stamps its first hit, traces its parameters and, when there is a response,
 * records it.
 */
#include "core/openapi/trace/tracing.h"

#include <optional>

#include "core/openapi/load/registration.h"
#include "core/openapi/trace/parameter_tracing.h"
#include "core/openapi/trace/response_accounting.h"

namespace vt::core {

namespace {

// Matches the parts from `index` on against the rest of one path piece. A failure at a given
// (part, offset) does not depend on the values collected before it, so each such pair is tried
// once: `failed` remembers them, which keeps the search polynomial however the literals repeat.
class PatternMatcher {
 public:
  // There is one flag per (part index, offset) pair, both ends included. Two parts and a piece
  // "ab" give 3 × 3 = 9 slots, indexed as index × (piece size + 1) + offset.
  PatternMatcher(const std::vector<PatternPart>& parts, std::string_view piece, std::vector<router::Param>& params)
      : parts_(parts), piece_(piece), params_(params), failed_((parts.size() + 1) * (piece.size() + 1), false) {}

  // Only failures are remembered; a success returns straight up the chain, so it never needs a
  // second lookup.
  bool match(std::size_t index, std::size_t offset) {
    std::size_t key = index * (piece_.size() + 1) + offset;
    if (failed_[key]) return false;
    if (!attempt(index, offset)) {
      failed_[key] = true;
      return false;
    }
    return true;
  }

 private:
  bool attempt(std::size_t index, std::size_t offset) {
    std::string_view text = piece_.substr(offset);
    // Past the last part, matching succeeds only when the piece is used up.
    if (index == parts_.size()) return text.empty();
    const PatternPart& part = parts_[index];
    if (!part.is_param) {
      if (!text.starts_with(part.text)) return false;
      return match(index + 1, offset + part.text.size());
    }
    // A final parameter takes the whole remainder, which must not be empty.
    if (index + 1 == parts_.size()) {
      if (text.empty()) return false;
      params_.push_back(router::Param{part.text, text});
      return true;
    }
    const PatternPart& next = parts_[index + 1];
    if (next.is_param) return false;  // adjacent parameters cannot be split
    // An empty literal after a parameter moves on to that literal without giving the parameter a
    // value.
    if (next.text.empty()) return match(index + 1, offset);
    // Shortest value first: the value holds at least one character.
    for (std::size_t at = text.find(next.text, 1); at != std::string_view::npos; at = text.find(next.text, at + 1)) {
      std::size_t mark = params_.size();
      params_.push_back(router::Param{part.text, text.substr(0, at)});
      if (match(index + 2, offset + at + next.text.size())) return true;
      // Values pushed by a failed deeper attempt are removed before the next split is tried.
      params_.resize(mark);
    }
    return false;
  }

  const std::vector<PatternPart>& parts_;
  std::string_view piece_;
  std::vector<router::Param>& params_;
  std::vector<bool> failed_;
};

bool match_parts(const std::vector<PatternPart>& parts, std::string_view piece, std::vector<router::Param>& params) {
  return PatternMatcher(parts, piece, params).match(0, 0);
}

// Holds the routing result. params.routed points into match, so a Routed must stay where it is
// while that pointer is read; full_path points at the router's value or at a template's path.
struct Routed {
  const std::string* full_path = nullptr;
  PathParams params;
  std::optional<router::Router::Match> match;
  const ParsedTemplate* scanned_template = nullptr;  // when the fallback scan found it
};

// The router is tried first. On a miss, templates are scanned in model order and the first full
// match wins.
bool route(const CoverageModel& model, std::string_view text, Routed& routed) {
  routed.match = model.routes.lookup(text);
  if (routed.match) {
    routed.full_path = routed.match->value;
    routed.params.routed = &routed.match->params;
    return true;
  }
  for (const ParsedTemplate& parsed : model.templates) {
    // The list is cleared before each template, since a failed match may have pushed some values.
    routed.params.scanned.clear();
    if (match_template_segments(parsed.segments, text, routed.params.scanned)) {
      routed.full_path = &parsed.path;
      routed.scanned_template = &parsed;
      return true;
    }
  }
  return false;
}

// Parameter parts match by kind alone, while literal parts must also agree in text.
bool same_parts(const std::vector<PatternPart>& a, const std::vector<PatternPart>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_param != b[i].is_param || (!a[i].is_param && a[i].text != b[i].text)) return false;
  }
  return true;
}

// Equal up to the names of their parameters: templates that match exactly the same texts.
bool same_shape(const std::vector<TemplateSegment>& a, const std::vector<TemplateSegment>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind) return false;
    switch (a[i].kind) {
      case TemplateSegment::Kind::literal:
        if (a[i].text != b[i].text) return false;
        break;
      case TemplateSegment::Kind::param:
        break;
      case TemplateSegment::Kind::pattern:
        if (!same_parts(a[i].parts, b[i].parts)) return false;
        break;
    }
  }
  return true;
}

// The routed path lacks the request's method. Templates of the same shape (such as
// "/users/{id}" and "/users/{name}") cannot be told apart by the path, so the request belongs
// to the first one registered after the routed path that declares the method; its parameter
// values are then read under that template's own names.
Operation* same_shape_operation(CoverageModel& model, std::string_view text, http::Method method, Routed& routed) {
  if (model.templates.empty()) return nullptr;
  // The routed path must be in path_index, whose positions give the registration order compared
  // below.
  auto routed_position = model.path_index.find(*routed.full_path);
  if (routed_position == model.path_index.end()) return nullptr;
  std::optional<std::vector<TemplateSegment>> parsed;
  const std::vector<TemplateSegment>* shape = nullptr;
  if (routed.scanned_template != nullptr) {
    shape = &routed.scanned_template->segments;
  } else {
    std::string_view route = *routed.full_path;
    // One trailing slash is trimmed from the router's path, as it was from the routing text,
    // before the path is parsed into segments.
    if (route.size() > 1 && route.back() == '/') route.remove_suffix(1);
    parsed = parse_path_template(route);
    if (!parsed) return nullptr;
    shape = &*parsed;
  }
  std::vector<router::Param> params;
  for (const ParsedTemplate& candidate : model.templates) {
    auto position = model.path_index.find(candidate.path);
    // Only candidates at a later position than the routed path are considered.
    if (position == model.path_index.end() || position->second <= routed_position->second) continue;
    if (!same_shape(candidate.segments, *shape)) continue;
    PathItem& item = model.paths[position->second];
    Operation* operation = operation_for_method(item.methods, method);
    if (operation == nullptr) continue;
    params.clear();
    // Matching again collects the values under the candidate's own parameter names.
    if (!match_template_segments(candidate.segments, text, params)) continue;
    routed.full_path = &candidate.path;
    // The router's values are no longer referenced once the scanned ones take over.
    routed.params.routed = nullptr;
    routed.params.scanned = std::move(params);
    return operation;
  }
  return nullptr;
}

}  // namespace

// Splits the text on '/' and gives one piece to each segment, succeeding only when the last
// segment took the final piece. For example, segments {literal "a", param id} match "a/7" with id
// = "7", but not "a/7/x", where a piece is left over.
bool match_template_segments(const std::vector<TemplateSegment>& segments, std::string_view text,
                             std::vector<router::Param>& params) {
  std::size_t start = 0;
  bool pieces_left = true;
  for (const TemplateSegment& segment : segments) {
    // More segments than pieces means no match.
    if (!pieces_left) return false;
    std::size_t slash = text.find('/', start);
    std::string_view piece = text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (slash == std::string_view::npos) {
      pieces_left = false;
    } else {
      start = slash + 1;
    }
    switch (segment.kind) {
      case TemplateSegment::Kind::literal:
        if (piece != segment.text) return false;
        break;
      case TemplateSegment::Kind::param:
        // An empty piece, as in "a//b", never fills a parameter.
        if (piece.empty()) return false;
        params.push_back(router::Param{segment.text, piece});
        break;
      case TemplateSegment::Kind::pattern:
        if (!match_parts(segment.parts, piece, params)) return false;
        break;
    }
  }
  return !pieces_left;
}

// A non-empty URL fragment is appended after '#'. Otherwise each "%23" in the path is turned back
// into '#', so "/a%23b" becomes "/a#b".
std::string path_with_fragment(const Interaction& interaction) {
  const url::Url& url = interaction.request.url;
  std::string_view path = url.path();
  if (auto fragment = url.fragment(); fragment && !fragment->empty()) {
    std::string text(path);
    text += '#';
    text += *fragment;
    return text;
  }
  std::string text;
  text.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path.compare(i, 3, "%23") == 0) {
      text += '#';
      i += 2;
    } else {
      text += path[i];
    }
  }
  return text;
}

// When fragments are declared, rewritten owns the text that the returned view points into, so it
// must outlive the view. One trailing slash is dropped, but "/" stays as it is.
std::string_view routing_text(const CoverageModel& model, const Interaction& interaction, std::string& rewritten) {
  std::string_view text = interaction.request.url.path();
  if (!model.fragments.empty()) {
    rewritten = path_with_fragment(interaction);
    text = rewritten;
  }
  if (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  return text;
}

void trace_interaction(CoverageModel& model, const Interaction& interaction) {
  std::string rewritten;
  std::string_view text = routing_text(model, interaction, rewritten);

  Routed routed;
  // An interaction that routes nowhere, or to no operation for its method, is dropped without
  // counting a hit.
  if (!route(model, text, routed)) return;
  PathItem* item = model.find_path(*routed.full_path);
  if (item == nullptr) return;
  Operation* operation = operation_for_method(item->methods, interaction.request.method);
  if (operation == nullptr) operation = same_shape_operation(model, text, interaction.request.method, routed);
  if (operation == nullptr) return;

  // first_hit is set only while the counter is still zero.
  if (operation->hits == 0) operation->first_hit = interaction.timestamp;
  ++operation->hits;

  trace_operation_parameters(*operation, routed.params, interaction);
  // Response accounting runs only when the interaction carries a response.
  if (interaction.response) record_response(operation->response_coverage, observe_response(interaction));
}

}  // namespace vt::core
