// Belongs to the keywords unit (keywords.h).
// Array keywords: items in their forms, contains with its bounds, counts, uniqueness and
// unevaluated items.
#include <algorithm>
#include <numeric>
#include <utility>

#include "jsonschema/equality.h"
#include "jsonschema/internal/container_keyword.h"
#include "jsonschema/internal/keywords.h"

namespace vt::jsonschema::internal {
namespace {

// Checks every item from index `skip_` onward against the one node; the first `skip_` items are
// not visited at all.
class ItemsAllKeyword final : public ChildKeyword<ItemsAllKeyword, true> {
 public:
  ItemsAllKeyword(SharedLocation loc, const Node* node, std::size_t skip)
      : ChildKeyword(std::move(loc), {}), node_(node), skip_(skip) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext&, Visit&& visit) const {
    const auto& items = v.as_array();
    for (std::size_t i = skip_; i < items.size(); ++i) {
      if (!visit(items[i], i, *node_)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has an invalid item"; }
  // Marks every item of an array as evaluated, including the skipped leading ones.
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    if (v.is_array()) out.all_items = true;
  }

 private:
  const Node* node_;
  std::size_t skip_;
};

// Pairs item i with `nodes_[i]`.
class ItemsTupleKeyword final : public ChildKeyword<ItemsTupleKeyword, true> {
 public:
  ItemsTupleKeyword(SharedLocation loc, KeywordList<const Node*> nodes)
      : ChildKeyword(std::move(loc), {.report_each = true}), nodes_(std::move(nodes)) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext&, Visit&& visit) const {
    const auto& items = v.as_array();
    // Only positions both sides have are checked. Three items against five nodes checks three, and
    // five items against three nodes checks the first three, leaving the rest unvisited here.
    std::size_t n = std::min(items.size(), nodes_.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!visit(items[i], i, *nodes_[i])) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has an invalid item"; }
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    // Takes the larger of what is already there and this tuple's covered prefix, so a shorter
    // tuple found elsewhere never shrinks it. Four items against two nodes give a prefix of 2.
    if (v.is_array()) out.prefix_items = std::max(out.prefix_items, std::min(v.size(), nodes_.size()));
  }

 private:
  KeywordList<const Node*> nodes_;
};

// Counts the items that match `node_`. Without a "minContains" bound the lower limit is 1; a
// maximum, if given, caps the count.
class ContainsKeyword final : public Keyword {
 public:
  ContainsKeyword(SharedLocation loc, const Node* node, std::optional<ContainsBound> min, std::optional<ContainsBound> max)
      : Keyword(std::move(loc)), node_(node), min_(std::move(min)), max_(std::move(max)) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_array()) return true;
    std::uint64_t need = min_ ? min_->value : 1;
    std::uint64_t count = 0;
    for (const auto& item : v.as_array()) {
      if (node_->is_valid(item, ctx)) {
        ++count;
        // Without a maximum it can stop as soon as the need is met: with a need of 2, the second
        // match returns true. With a maximum it must keep counting, and it returns false as soon
        // as the count passes that maximum.
        if (!max_ && count >= need) return true;
        if (max_ && count > max_->value) return false;
      }
    }
    // Reached when the loop ran out: too few matches, or a maximum that was never exceeded.
    return in_bounds(count);
  }
  // Evaluates every item, with no early exit, so each child's trace reaches the sink. It reports
  // "contains" by whether any item matched, and each bound at its own location by its own
  // comparison.
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_array()) {
      report(ctx, at, kNotApplicable);
      // A non-array is not applicable at all three locations.
      if (min_) ctx.sink->on_keyword(at, min_->loc, kNotApplicable);
      if (max_) ctx.sink->on_keyword(at, max_->loc, kNotApplicable);
      return true;
    }
    const auto& items = v.as_array();
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      InstanceLocation child(at, i, items[i]);
      if (node_->trace(items[i], child, ctx)) ++count;
    }
    report(ctx, at, outcome_of(count > 0));
    if (min_) ctx.sink->on_keyword(at, min_->loc, outcome_of(count >= min_->value));
    if (max_) ctx.sink->on_keyword(at, max_->loc, outcome_of(count <= max_->value));
    // The returned result combines both bounds, as `is_valid` does.
    return in_bounds(count);
  }
  std::string describe(const json::Value& v) const override {
    if (min_ || max_) return render(v) + " does not contain the required number of matching items";
    return render(v) + " does not contain items matching the given schema";
  }
  // Records the index of each matching item for "unevaluatedItems", evaluating the items again
  // with `is_valid`.
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    if (!v.is_array()) return;
    const auto& items = v.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (node_->is_valid(items[i], ctx)) out.items.push_back(i);
    }
  }

 private:
  bool in_bounds(std::uint64_t count) const {
    // For example, a minimum of 2 and a maximum of 3 reject counts 0, 1 and 4. A minimum of 0
    // accepts zero matches.
    return count >= (min_ ? min_->value : 1) && (!max_ || count <= max_->value);
  }
  const Node* node_;
  std::optional<ContainsBound> min_, max_;
};

// Whether no two items are equal under `json_equal`, using one of three strategies chosen by size
// and order.
bool all_unique(const json::Array& items) {
  if (items.size() < 2) return true;
  // Up to eight items are compared pairwise, which is at most 28 calls.
  if (items.size() <= 8) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      for (std::size_t j = i + 1; j < items.size(); ++j) {
        if (json_equal(items[i], items[j])) return false;
      }
    }
    return true;
  }
  // Lists are mostly written in order already (the names of "enum" and "required"): items
  // strictly ascending in an order consistent with equality are unique, told in one pass.
  bool ascending = true;
  // The scan stops at the first pair that is not strictly ascending.
  for (std::size_t i = 1; i < items.size() && ascending; ++i) ascending = json_compare(items[i - 1], items[i]) < 0;
  if (ascending) return true;
  // Sorting by that order puts equal items side by side.
  std::vector<std::size_t> order(items.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return json_compare(items[a], items[b]) < 0; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    if (json_compare(items[order[i - 1]], items[order[i]]) == 0) return false;
  }
  return true;
}

// Non-arrays are not applicable. An array of fewer than two items always passes.
class UniqueItemsKeyword final : public CheckKeyword {
 public:
  using CheckKeyword::CheckKeyword;
  TraceOutcome check(const json::Value& v) const override {
    if (!v.is_array()) return kNotApplicable;
    return outcome_of(all_unique(v.as_array()));
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has non-unique elements"; }
};

// Checks against `node_` the items that the owner node's other keywords did not evaluate.
class UnevaluatedItemsKeyword final : public ChildKeyword<UnevaluatedItemsKeyword, true> {
 public:
  UnevaluatedItemsKeyword(SharedLocation loc, const Node* node, const Node* owner)
      : ChildKeyword(std::move(loc), {}), node_(node), owner_(owner) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext& ctx, Visit&& visit) const {
    // The evaluated set is collected afresh on every visit, so each run repeats the owner's
    // collection.
    Evaluated seen;
    owner_->collect(v, ctx, seen, this);
    const auto& items = v.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      // Items in `seen` are skipped; the first unevaluated item that fails stops the walk.
      if (!seen.has_item(i) && !visit(items[i], i, *node_)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has unevaluated items"; }
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    // Once this keyword has applied, an enclosing "unevaluatedItems" counts every item as
    // evaluated.
    if (v.is_array()) out.all_items = true;
  }

 private:
  const Node* node_;
  const Node* owner_;
};

}  // namespace

KeywordPtr make_items_all(SharedLocation loc, const Node* node, std::size_t skip) {
  return make_keyword<ItemsAllKeyword>(std::move(loc), node, skip);
}
KeywordPtr make_items_tuple(SharedLocation loc, KeywordList<const Node*> nodes) {
  return make_keyword<ItemsTupleKeyword>(std::move(loc), std::move(nodes));
}
KeywordPtr make_contains(SharedLocation loc, const Node* node, std::optional<ContainsBound> min,
                         std::optional<ContainsBound> max) {
  return make_keyword<ContainsKeyword>(std::move(loc), node, std::move(min), std::move(max));
}
KeywordPtr make_item_count(SharedLocation loc, std::uint64_t limit, bool is_max) {
  // The two nouns are the singular and plural forms used in the size keyword's message.
  return make_keyword<SizeKeyword<true>>(std::move(loc), limit, is_max, "item", "items");
}
KeywordPtr make_unique_items(SharedLocation loc) { return make_keyword<UniqueItemsKeyword>(std::move(loc)); }
KeywordPtr make_unevaluated_items(SharedLocation loc, const Node* node, const Node* owner) {
  return make_keyword<UnevaluatedItemsKeyword>(std::move(loc), node, owner);
}

}  // namespace vt::jsonschema::internal
