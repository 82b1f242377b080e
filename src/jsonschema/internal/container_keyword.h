// The shapes that array and object keywords share: applying subschemas to chosen children, and
// bounding the number of children.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "jsonschema/internal/node.h"

namespace vt::jsonschema::internal {

struct ChildReporting {
  // Each child's subschema node is reported with the child's outcome.
  bool report_each = false;
  // A keyword that picks no child reports not-applicable rather than valid.
  bool none_is_not_applicable = false;
};

// A keyword that applies subschemas to some items of an array (kArray) or some members of an
// object, each child on its own: it holds when every child it picks is valid. Other values pass.
// Derived picks the children with
//   template <typename Visit>
//   bool for_each_child(const json::Value& v, EvalContext& ctx, Visit&& visit) const;
// calling visit(child value, index or key, subschema node) for each, in order, and returning
// false as soon as visit does (true otherwise). It is only given values of its container kind.
template <typename Derived, bool kArray>
class ChildKeyword : public Keyword {
 public:
  ChildKeyword(SharedLocation loc, ChildReporting reporting)
      : Keyword(std::move(loc)), reporting_(reporting) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!applies(v)) return true;
    return self().for_each_child(
        v, ctx, [&](const json::Value& child, auto, const Node& node) { return node.is_valid(child, ctx); });
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!applies(v)) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    bool picked = false, valid = true;
    self().for_each_child(v, ctx, [&](const json::Value& child, auto key, const Node& node) {
      picked = true;
      InstanceLocation child_at(at, key, child);
      bool child_valid = node.trace(child, child_at, ctx);
      if (reporting_.report_each) report_node(ctx, at, node, child_valid);
      valid = child_valid && valid;
      return true;
    });
    report(ctx, at, picked || !reporting_.none_is_not_applicable ? outcome_of(valid) : kNotApplicable);
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (!applies(v)) return true;
    return self().for_each_child(v, ctx, [&](const json::Value& child, auto key, const Node& node) {
      InstanceLocation child_at(at, key, child);
      return node.first_error(child, child_at, ctx, out);
    });
  }

 private:
  static bool applies(const json::Value& v) { return kArray ? v.is_array() : v.is_object(); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }

  ChildReporting reporting_;
};

// "minItems"/"maxItems" and "minProperties"/"maxProperties": the number of items of an array
// (kArray) or members of an object against a limit. `one` and `many` name the children.
template <bool kArray>
class SizeKeyword final : public CheckKeyword {
 public:
  SizeKeyword(SharedLocation loc, std::uint64_t limit, bool is_max, std::string_view one,
              std::string_view many)
      : CheckKeyword(std::move(loc)), limit_(limit), is_max_(is_max), one_(one), many_(many) {}

  TraceOutcome check(const json::Value& v) const override {
    if (kArray ? !v.is_array() : !v.is_object()) return kNotApplicable;
    return outcome_of(is_max_ ? v.size() <= limit_ : v.size() >= limit_);
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + (is_max_ ? " has more than " : " has less than ") + std::to_string(limit_) + " " +
           std::string(limit_ == 1 ? one_ : many_);
  }

 private:
  std::uint64_t limit_;
  bool is_max_;
  std::string_view one_, many_;
};

}  // namespace vt::jsonschema::internal
