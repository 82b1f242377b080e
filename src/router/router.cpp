#include "router/router.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace vt::router {

std::optional<std::string_view> Params::find(std::string_view name) const {
  for (const Param& param : *this) {
    if (param.name == name) return param.value;
  }
  return std::nullopt;
}

void Params::reverse() { std::reverse(items(), items() + size_); }

namespace {

// Preference among the parameter edges of one node: a longer literal prefix first (the literal
// continues where the other one already captures), then a named parameter before a catch-all,
// then the longer literal suffix (the more specific shape of the segment).
bool preferred(const std::string& prefix_a, const std::string& suffix_a, bool catch_all_a,
               const std::string& prefix_b, const std::string& suffix_b, bool catch_all_b) {
  if (prefix_a.size() != prefix_b.size()) return prefix_a.size() > prefix_b.size();
  if (catch_all_a != catch_all_b) return !catch_all_a;
  return suffix_a.size() > suffix_b.size();
}

bool starts_with(std::string_view text, const std::string& prefix) {
  return text.size() >= prefix.size() && std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

bool ends_with(std::string_view text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         std::memcmp(text.data() + text.size() - suffix.size(), suffix.data(), suffix.size()) == 0;
}

// Segment boundaries: a segment starts at `start` (<= path size) and ends at the next '/' or the
// path's end. The start one past the path's end means every segment has been consumed.
std::size_t segment_end(std::string_view path, std::size_t start) {
  const std::size_t slash = path.find('/', start);
  return slash == std::string_view::npos ? path.size() : slash;
}

// The start of the segment that ends just before `start` (the one consumed last).
std::size_t previous_start(std::string_view path, std::size_t start) {
  const std::size_t end = start - 1;
  if (end == 0) return 0;
  const std::size_t slash = path.rfind('/', end - 1);
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

RouteTree::RouteTree() { nodes_.emplace_back(); }

std::uint32_t RouteTree::new_node(std::uint32_t parent) {
  if (nodes_.size() >= kNone) throw std::length_error("route tree too large");
  nodes_.emplace_back();
  nodes_.back().parent = parent;
  return static_cast<std::uint32_t>(nodes_.size() - 1);
}

std::uint32_t RouteTree::literal_child(std::uint32_t node, const std::string& text) {
  auto& edges = nodes_[node].literals;
  auto it = std::lower_bound(edges.begin(), edges.end(), text,
                             [](const LiteralEdge& edge, const std::string& t) { return edge.text < t; });
  if (it != edges.end() && it->text == text) return it->child;
  const std::size_t index = static_cast<std::size_t>(it - edges.begin());
  const std::uint32_t child = new_node(node);  // may move nodes_, so `edges` is stale below
  auto& fresh = nodes_[node].literals;
  fresh.insert(fresh.begin() + static_cast<std::ptrdiff_t>(index), LiteralEdge{text, child});
  return child;
}

std::uint32_t RouteTree::pattern_child(std::uint32_t node, const RouteSegment& segment) {
  const bool catch_all = segment.kind == RouteSegment::Kind::catch_all;
  for (const PatternEdge& edge : nodes_[node].patterns) {
    if (edge.catch_all == catch_all && edge.prefix == segment.prefix && edge.suffix == segment.suffix) {
      return edge.child;
    }
  }
  const std::uint32_t child = new_node(node);
  Node& fresh = nodes_[child];
  fresh.param = true;
  fresh.prefix_length = static_cast<std::uint32_t>(segment.prefix.size());
  fresh.suffix_length = static_cast<std::uint32_t>(segment.suffix.size());

  auto& edges = nodes_[node].patterns;
  auto it = std::find_if(edges.begin(), edges.end(), [&](const PatternEdge& edge) {
    return preferred(segment.prefix, segment.suffix, catch_all, edge.prefix, edge.suffix, edge.catch_all);
  });
  it = edges.insert(it, PatternEdge{segment.prefix, segment.suffix, catch_all, child});
  for (auto k = it; k != edges.end(); ++k) {
    nodes_[k->child].rank = static_cast<std::uint32_t>(k - edges.begin()) + 1;
  }
  return child;
}

std::optional<InsertError> RouteTree::insert(std::string_view route) {
  // Name offsets are 32-bit; no real route comes near this.
  if (route.size() >= std::numeric_limits<std::uint32_t>::max()) {
    return InsertError{InsertError::Kind::invalid_param, {}};
  }
  std::vector<RouteSegment> segments;
  if (auto error = parse_route(route, segments)) return error;

  // A conflict ends on an existing node, so every node on the way already existed: a refused
  // route leaves the tree untouched.
  std::uint32_t node = 0;
  Route entry{std::string(route), {}};
  for (const RouteSegment& segment : segments) {
    if (segment.kind == RouteSegment::Kind::literal) {
      node = literal_child(node, segment.prefix);
    } else {
      node = pattern_child(node, segment);
      entry.names.emplace_back(segment.name_offset, segment.name_length);
    }
  }
  if (nodes_[node].route != kNone) {
    return InsertError{InsertError::Kind::conflict, routes_[nodes_[node].route].text};
  }
  nodes_[node].route = static_cast<std::uint32_t>(routes_.size());
  routes_.push_back(std::move(entry));
  return std::nullopt;
}

// Depth-first search without recursion or a stack: a node's depth fixes which path segment it
// faces, and on failure the parent pointer and the node's rank tell where to resume.
std::optional<std::size_t> RouteTree::lookup(std::string_view path, Params& params) const {
  params.clear();
  const std::size_t consumed = path.size() + 1;
  std::uint32_t node = 0;
  std::size_t start = 0;   // of the segment the current node faces
  std::uint32_t rank = 0;  // next candidate of the current node
  for (;;) {
    const Node& current = nodes_[node];
    if (start == consumed) {
      if (current.route != kNone) {
        collect(path, node, start, std::nullopt, current.route, params);
        return current.route;
      }
    } else {
      const std::size_t end = segment_end(path, start);
      const std::string_view segment = path.substr(start, end - start);
      std::uint32_t next = kNone;
      if (rank == 0) {
        rank = 1;
        const auto& edges = current.literals;
        auto it = std::lower_bound(
            edges.begin(), edges.end(), segment,
            [](const LiteralEdge& edge, std::string_view s) { return std::string_view(edge.text) < s; });
        if (it != edges.end() && it->text == segment) next = it->child;
      }
      for (; next == kNone && rank <= current.patterns.size(); ++rank) {
        const PatternEdge& edge = current.patterns[rank - 1];
        if (edge.catch_all) {
          const std::string_view rest = path.substr(start);
          if (rest.size() > edge.prefix.size() && starts_with(rest, edge.prefix)) {
            const std::uint32_t route = nodes_[edge.child].route;
            collect(path, node, start, rest.substr(edge.prefix.size()), route, params);
            return route;
          }
        } else if (segment.size() > edge.prefix.size() + edge.suffix.size() &&
                   starts_with(segment, edge.prefix) && ends_with(segment, edge.suffix)) {
          next = edge.child;
        }
      }
      if (next != kNone) {
        node = next;
        start = end + 1;
        rank = 0;
        continue;
      }
    }
    if (node == 0) return std::nullopt;
    rank = current.rank + 1;
    start = previous_start(path, start);
    node = current.parent;
  }
}

// Walks from the matched node back to the root, slicing each parameter's value out of the
// segment its edge consumed, then pairs the values with the route's names.
void RouteTree::collect(std::string_view path, std::uint32_t node, std::size_t start,
                        std::optional<std::string_view> catch_all, std::uint32_t route,
                        Params& params) const {
  params.clear();
  if (catch_all) params.push_back(Param{{}, *catch_all});
  for (std::uint32_t at = node; at != 0; at = nodes_[at].parent) {
    const std::size_t segment_start = previous_start(path, start);
    const Node& n = nodes_[at];
    if (n.param) {
      const std::size_t length = start - 1 - segment_start - n.prefix_length - n.suffix_length;
      params.push_back(Param{{}, path.substr(segment_start + n.prefix_length, length)});
    }
    start = segment_start;
  }
  params.reverse();
  const Route& matched = routes_[route];
  for (std::size_t i = 0; i < params.size(); ++i) {
    params.set_name(i,
                    std::string_view(matched.text).substr(matched.names[i].first, matched.names[i].second));
  }
}

}  // namespace vt::router
