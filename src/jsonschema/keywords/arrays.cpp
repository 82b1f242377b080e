// Belongs to the keyword families unit (keywords/families.h).
// Arrays: items in their forms, contains with its bounds ("contains" reads "minContains" and
// "maxContains"), counts, uniqueness and unevaluated items.
#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "jsonschema/equality.h"
#include "jsonschema/internal/container_keyword.h"
#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/keywords/families.h"

namespace vt::jsonschema::keywords {
namespace {

using namespace internal;

// A "minContains" or "maxContains" limit kept with that word's own schema location, so tracing can
// report the bound's outcome where the bound is written.
struct ContainsBound {
  SharedLocation loc;
  std::uint64_t value;
};

// Applies one subschema to every array item from index skip_ on, where skip_ is the length of the
// tuple that comes before it. For example, with skip_ 2 and a five-item array, items 2, 3 and 4
// are visited.
class ItemsAllKeyword final : public ChildKeyword<ItemsAllKeyword, true> {
 public:
  ItemsAllKeyword(SharedLocation loc, const Node* node, std::size_t skip)
      : ChildKeyword(std::move(loc), {}), node_(node), skip_(skip) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext&, Visit&& visit) const {
    const auto& items = v.as_array();
    for (std::size_t i = skip_; i < items.size(); ++i) {
      // A false visit ends the walk at once and is passed up, so the later items are not visited.
      if (!visit(items[i], i, *node_)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has an invalid item"; }
  // Any array counts as wholly evaluated once this keyword applies, whatever skip_ is.
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    if (v.is_array()) out.all_items = true;
  }

 private:
  const Node* node_;
  std::size_t skip_;
};

// Tuple form: item i is checked against nodes_[i]. Items past the end of the list, and schemas
// past the end of the array, are left alone here.
class ItemsTupleKeyword final : public ChildKeyword<ItemsTupleKeyword, true> {
 public:
  ItemsTupleKeyword(SharedLocation loc, KeywordList<const Node*> nodes)
      : ChildKeyword(std::move(loc), {.report_each = true}), nodes_(std::move(nodes)) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext&, Visit&& visit) const {
    const auto& items = v.as_array();
    // With 3 schemas and a 5-item array, items 0 to 2 are checked. With 3 schemas and a 1-item
    // array, only item 0 is checked.
    std::size_t n = std::min(items.size(), nodes_.size());
    for (std::size_t i = 0; i < n; ++i) {
      if (!visit(items[i], i, *nodes_[i])) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has an invalid item"; }
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    // Keeps the largest evaluated prefix that any keyword has reported. With 3 schemas and a
    // 5-item array this keyword offers 3.
    if (v.is_array()) out.prefix_items = std::max(out.prefix_items, std::min(v.size(), nodes_.size()));
  }

 private:
  KeywordList<const Node*> nodes_;
};

class ContainsKeyword final : public Keyword {
 public:
  ContainsKeyword(SharedLocation loc, const Node* node, std::optional<ContainsBound> min,
                  std::optional<ContainsBound> max)
      : Keyword(std::move(loc)), node_(node), min_(std::move(min)), max_(std::move(max)) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_array()) return true;
    // If there is no "minContains", one match is needed.
    std::uint64_t need = min_ ? min_->value : 1;
    std::uint64_t count = 0;
    for (const auto& item : v.as_array()) {
      if (node_->is_valid(item, ctx)) {
        ++count;
        // With no upper bound, the first match that reaches need settles the result, so the rest
        // of the array is skipped. With an upper bound, the walk stops only when count passes it:
        // with maxContains 1, a second match returns false.
        if (!max_ && count >= need) return true;
        if (max_ && count > max_->value) return false;
      }
    }
    return in_bounds(count);
  }
  // Unlike is_valid, this never stops early, so every item's outcome is reported. The "contains"
  // location gets whether any item matched, and each bound word gets its own comparison.
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    // A non-array is not applicable for the keyword and for each bound present, and it passes.
    if (!v.is_array()) {
      report(ctx, at, kNotApplicable);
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
    // The returned result uses both bounds together. With minContains 0 and no match, "contains"
    // is reported invalid at its location, yet in_bounds(0) is true and the value passes.
    return in_bounds(count);
  }
  std::string describe(const json::Value& v) const override {
    if (min_ || max_) return render(v) + " does not contain the required number of matching items";
    return render(v) + " does not contain items matching the given schema";
  }
  // Annotates only the indexes of matching items, judged afresh with is_valid.
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    if (!v.is_array()) return;
    const auto& items = v.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (node_->is_valid(items[i], ctx)) out.items.push_back(i);
    }
  }

 private:
  // For min 2 and max 3, counts 2 and 3 pass while 1 and 4 fail. With no min_, the lower limit is
  // 1.
  bool in_bounds(std::uint64_t count) const {
    return count >= (min_ ? min_->value : 1) && (!max_ || count <= max_->value);
  }
  const Node* node_;
  std::optional<ContainsBound> min_, max_;
};

// Tells whether no two items are equal. Arrays with 0 or 1 item are unique at once.
bool all_unique(const json::Array& items) {
  if (items.size() < 2) return true;
  // Up to 8 items, every pair is compared directly. That is at most 28 json_equal calls, with no
  // allocation.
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
  for (std::size_t i = 1; i < items.size() && ascending; ++i)
    ascending = json_compare(items[i - 1], items[i]) < 0;
  if (ascending) return true;
  // Sorting by that order puts equal items side by side.
  std::vector<std::size_t> order(items.size());
  // Indexes are sorted because items is const. Equal items become neighbours in `order`.
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return json_compare(items[a], items[b]) < 0; });
  for (std::size_t i = 1; i < order.size(); ++i) {
    // A json_compare result of 0 between neighbours is taken as equality, which relies on the
    // order agreeing with equality.
    if (json_compare(items[order[i - 1]], items[order[i]]) == 0) return false;
  }
  return true;
}

class UniqueItemsKeyword final : public CheckKeyword {
 public:
  using CheckKeyword::CheckKeyword;
  // Non-arrays are not applicable and do not fail.
  TraceOutcome check(const json::Value& v) const override {
    if (!v.is_array()) return kNotApplicable;
    return outcome_of(all_unique(v.as_array()));
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has non-unique elements"; }
};

// Applies its schema to each array item that the owning node's other keywords left unevaluated.
class UnevaluatedItemsKeyword final : public ChildKeyword<UnevaluatedItemsKeyword, true> {
 public:
  UnevaluatedItemsKeyword(SharedLocation loc, const Node* node, const Node* owner)
      : ChildKeyword(std::move(loc), {}), node_(node), owner_(owner) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext& ctx, Visit&& visit) const {
    // Asks the owning node to gather what its keywords evaluated into `seen`, passing this keyword
    // along. Items recorded there are skipped.
    Evaluated seen;
    owner_->collect(v, ctx, seen, this);
    const auto& items = v.as_array();
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!seen.has_item(i) && !visit(items[i], i, *node_)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has unevaluated items"; }
  // Once this applies, every item of an array counts as evaluated for whoever collects next.
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    if (v.is_array()) out.all_items = true;
  }

 private:
  const Node* node_;
  const Node* owner_;
};

// Draft 4's array form becomes a tuple. Every other form is one schema for all items, starting
// after a sibling "prefixItems" array, which is never looked up in draft 4. With a 2-schema
// "prefixItems", skip is 2.
void compile_items(KeywordSite& k) {
  if (k.d4 && k.value.is_array()) {
    k.node.add(make_keyword<ItemsTupleKeyword>(std::move(k.here),
                                               k.compiler.subschema_list(k.value, k.loc, k.info)));
    return;
  }
  std::size_t skip = 0;
  if (const json::Value* prefix = k.d4 ? nullptr : k.schema.find("prefixItems");
      prefix && prefix->is_array()) {
    skip = prefix->size();
  }
  k.node.add(make_keyword<ItemsAllKeyword>(std::move(k.here), k.sub(k.value), skip));
}

// Adds a keyword only when "items" is an array, covering the items past that tuple: from index 3
// after a 3-schema "items". Otherwise this compiles nothing.
void compile_additional_items(KeywordSite& k) {
  const json::Value* items = k.schema.find("items");
  if (items && items->is_array()) {
    k.node.add(make_keyword<ItemsAllKeyword>(std::move(k.here), k.sub(k.value), items->size()));
  }
}

// Refusing a non-array here lets compile_prefix_items take the value as a list without checking.
Verdict check_prefix_items(const WordValue& word, Refusal* why) {
  return word.value.is_array() ? Verdict::accepted : refuse(word, why, "\"prefixItems\" must be an array");
}

void compile_prefix_items(KeywordSite& k) {
  k.node.add(
      make_keyword<ItemsTupleKeyword>(std::move(k.here), k.compiler.subschema_list(k.value, k.loc, k.info)));
}

// The bounds come from sibling words at compile time. A sibling whose value to_count turns down is
// treated as absent.
void compile_contains(KeywordSite& k) {
  std::optional<ContainsBound> min, max;
  if (const json::Value* m = k.schema.find("minContains")) {
    if (auto n = to_count(*m)) min = ContainsBound{k.compiler.shared_child(k.at, "minContains"), *n};
  }
  if (const json::Value* m = k.schema.find("maxContains")) {
    if (auto n = to_count(*m)) max = ContainsBound{k.compiler.shared_child(k.at, "maxContains"), *n};
  }
  k.node.add(
      make_keyword<ContainsKeyword>(std::move(k.here), k.sub(k.value), std::move(min), std::move(max)));
}

// Serves both "minItems" and "maxItems", with the key choosing the direction. A value that
// to_count turns down adds no keyword.
void compile_item_count(KeywordSite& k) {
  if (auto n = to_count(k.value)) {
    k.node.add(make_keyword<SizeKeyword<true>>(std::move(k.here), *n, k.key == "maxItems", "item", "items"));
  }
}

void compile_unique_items(KeywordSite& k) {
  // Only true adds a check. False, or any non-boolean value, compiles to nothing.
  if (k.value.is_bool() && k.value.as_bool()) k.node.add(make_keyword<UniqueItemsKeyword>(std::move(k.here)));
}

void compile_unevaluated_items(KeywordSite& k) {
  // The owning node is passed so that evaluation can later ask it which items its other keywords
  // covered.
  k.node.add(make_keyword<UnevaluatedItemsKeyword>(std::move(k.here), k.sub(k.value), &k.node));
}

// "minContains" and "maxContains" have no compile step: compile_contains reads them as siblings of
// "contains".
constexpr KeywordInfo kWords[] = {
    {"items", kBoth, ValueShape::items, kAsserts, kNo, kAlone, Coverage::items, nullptr, compile_items},
    {"additionalItems", k4, kSchema, kAsserts, kNo, kCompanion, Coverage::additional, nullptr,
     compile_additional_items},
    {"prefixItems", k2020, kList, kAsserts, kNo, kAlone, Coverage::prefix_items, check_prefix_items,
     compile_prefix_items},
    {"contains", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, nullptr, compile_contains},
    {"minContains", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr, nullptr},
    {"maxContains", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr, nullptr},
    {"minItems", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::valid_only_at_zero, nullptr,
     compile_item_count},
    {"maxItems", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr, compile_item_count},
    {"uniqueItems", kBoth, kPlain, kAsserts, kNo, kCompanion, Coverage::valid_only_when_false, nullptr,
     compile_unique_items},
    {"unevaluatedItems", k2020, kSchema, kAsserts, kNo, kCompanion, Coverage::additional, nullptr,
     compile_unevaluated_items},
};

}  // namespace

std::span<const KeywordInfo> array_words() { return kWords; }

}  // namespace vt::jsonschema::keywords
