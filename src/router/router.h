// The path router: maps concrete request paths to the route templates they belong to.
//
// Routes are stored in a tree with one level per '/'-separated segment (syntax in
// route_pattern.h). Routes equal up to their parameter names end at the same tree node, so the
// second one conflicts; every other overlap is allowed and settled at lookup time by preference.
// At each segment the candidates are tried in this order, backtracking to the next one when a
// choice leads to no complete match:
//   1. the literal segment equal to the path's segment;
//   2. parameters and catch-alls with a longer literal prefix before shorter ones, and of equal
//      prefixes a named parameter before a catch-all, longer literal suffix first;
// which is "literal before parameter before catch-all" read byte by byte. The tree has one node
// per distinct route prefix and a lookup enters each node at most once, so a lookup costs at most
// the size of the tree times a segment's length, whatever the path or the set of routes.
//
// Matching is byte-wise and case-sensitive on the raw path; parameter values are slices of it,
// still percent-encoded. "/pets" and "/pets/" are different paths.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "router/route_pattern.h"

namespace vt::router {

struct Param {
  std::string_view name;   // as written in the matched route
  std::string_view value;  // slice of the looked-up path
};

// The parameters of one match, in route order. Fixed capacity, so a lookup never allocates; the
// room is left unwritten until a parameter fills it, so a lookup costs nothing for the capacity
// it does not use.
class Params {
 public:
  static constexpr std::size_t kCapacity = kMaxRouteParams + 1;  // + one catch-all

  Params() {}  // NOLINT: the room stays unwritten
  Params(const Params& other) : size_(other.size_) { std::copy(other.begin(), other.end(), items()); }
  Params& operator=(const Params& other) {
    size_ = other.size_;
    std::copy(other.begin(), other.end(), items());
    return *this;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Param& operator[](std::size_t i) const { return items()[i]; }
  const Param* begin() const { return items(); }
  const Param* end() const { return items() + size_; }
  // The value of the first parameter named `name`.
  std::optional<std::string_view> find(std::string_view name) const;

 private:
  friend class RouteTree;
  void clear() { size_ = 0; }
  // Room is guaranteed: the route syntax bounds the count.
  void push_back(Param param) { new (storage_ + sizeof(Param) * size_++) Param(param); }
  void reverse();
  void set_name(std::size_t i, std::string_view name) { items()[i].name = name; }

  // Param is trivially copyable and destructible: the slots below size_ hold parameters.
  Param* items() { return std::launder(reinterpret_cast<Param*>(storage_)); }
  const Param* items() const { return std::launder(reinterpret_cast<const Param*>(storage_)); }

  alignas(Param) unsigned char storage_[sizeof(Param) * kCapacity];
  std::size_t size_ = 0;
};

// The tree without the stored values: routes are numbered in insertion order.
class RouteTree {
 public:
  RouteTree();

  // On success the route gets the number `size()` had before the call.
  std::optional<InsertError> insert(std::string_view route);
  // The number of the matching route, with `params` filled; nullopt (and `params` empty) when no
  // route matches.
  std::optional<std::size_t> lookup(std::string_view path, Params& params) const;

  std::size_t size() const { return routes_.size(); }
  const std::string& route_text(std::size_t route) const { return routes_[route].text; }

 private:
  static constexpr std::uint32_t kNone = 0xffffffffu;

  struct LiteralEdge {
    std::string text;
    std::uint32_t child;
  };
  struct PatternEdge {
    std::string prefix;
    std::string suffix;
    bool catch_all;
    std::uint32_t child;
  };
  struct Node {
    std::vector<LiteralEdge> literals;  // sorted by text
    std::vector<PatternEdge> patterns;  // in preference order
    std::uint32_t parent = kNone;
    // 0 when reached through a literal edge, else 1 + the index in the parent's `patterns`:
    // where the parent's candidate scan resumes after this node fails.
    std::uint32_t rank = 0;
    std::uint32_t route = kNone;
    // For nodes reached through a pattern edge: the literal text around the value.
    std::uint32_t prefix_length = 0;
    std::uint32_t suffix_length = 0;
    bool param = false;
  };
  struct Route {
    std::string text;
    // (offset, length) of each parameter name in `text`, in route order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> names;
  };

  std::uint32_t literal_child(std::uint32_t node, const std::string& text);
  std::uint32_t pattern_child(std::uint32_t node, const RouteSegment& segment);
  std::uint32_t new_node(std::uint32_t parent);
  void collect(std::string_view path, std::uint32_t node, std::size_t start,
               std::optional<std::string_view> catch_all, std::uint32_t route, Params& params) const;

  std::vector<Node> nodes_;  // nodes_[0] is the root
  std::vector<Route> routes_;
};

template <typename Value>
class BasicRouter {
 public:
  struct Match {
    const Value* value;  // owned by the router
    Params params;       // views into the looked-up path and the router's route texts
  };

  std::optional<InsertError> insert(std::string_view route, Value value) {
    std::optional<InsertError> error = tree_.insert(route);
    if (!error) values_.push_back(std::move(value));
    return error;
  }

  // The value of the matching route with `params` filled (views as in Match); nullptr when no
  // route matches.
  const Value* find(std::string_view path, Params& params) const {
    std::optional<std::size_t> route = tree_.lookup(path, params);
    return route ? &values_[*route] : nullptr;
  }

  std::optional<Match> lookup(std::string_view path) const {
    std::optional<Match> match(std::in_place);
    std::optional<std::size_t> route = tree_.lookup(path, match->params);
    if (!route) return std::nullopt;
    match->value = &values_[*route];
    return match;
  }

  std::size_t size() const { return values_.size(); }

 private:
  RouteTree tree_;
  std::vector<Value> values_;
};

// Each registered route maps to its full path text.
using Router = BasicRouter<std::string>;

}  // namespace vt::router
