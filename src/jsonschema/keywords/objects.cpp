// Belongs to the keyword families unit (keywords/families.h).
// Objects: properties in their three forms, required, counts, dependencies, property names and
// unevaluated properties.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "jsonschema/internal/container_keyword.h"
#include "jsonschema/internal/keyword_compiler.h"
#include "jsonschema/keywords/families.h"

namespace vt::jsonschema::keywords {
namespace {

using namespace internal;

// "dependencies", "dependentRequired" and "dependentSchemas": each entry either a schema or a
// list of required names (with the locations of the list and of its members).
struct Dependency {
  // The instance property whose presence triggers this entry.
  std::string name;
  // Set for a schema entry; null for a list of names.
  const Node* node = nullptr;
  // Names that must all be present when the trigger is, used only when node is null.
  std::vector<std::string> required;
  // Location of the whole list, which carries the list's combined outcome. member_locs holds one
  // location per name, in the same order.
  SharedLocation list_loc;
  std::vector<SharedLocation> member_locs;
};

// True as soon as any pattern's search succeeds on key. Every search shares ctx.patterns.
bool matches_any(const std::vector<std::pair<SharedRegex, const Node*>>& patterns, std::string_view key,
                 EvalContext& ctx) {
  for (const auto& p : patterns) {
    if (p.first->search(key, ctx.patterns)) return true;
  }
  return false;
}

// Byte-wise order of two keys (as an object's members are sorted): negative, zero or positive.
// Keys walked side by side mostly differ in their first byte, which settles it without a call.
int key_order(std::string_view a, std::string_view b) {
  // Comparing the first bytes as unsigned char keeps the result in line with
  // std::string_view::compare for bytes above 127. For example, "apple" against "banana" is
  // settled by 'a' < 'b'.
  if (!a.empty() && !b.empty() && a[0] != b[0]) {
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]) ? -1 : 1;
  }
  return a.compare(b);
}

// Where each name of a long sorted list of names lies, by a hash of a few of its bytes (an open
// table of indexes plus one, 0 for a free slot): looking an instance's key up costs one hash and
// mostly one comparison, where a binary search compares several names sharing their first
// letters. Names are distinct, as an object's members are.
class NameTable {
 public:
  // Returned by find for a missing name. It is also the upper limit on count, because slots hold
  // index plus one in 32 bits.
  static constexpr std::uint32_t kNone = UINT32_MAX;
  // Lists shorter than this are searched as they are.
  static constexpr std::size_t kLeast = 8;

  NameTable() = default;
  template <typename NameOf>
  NameTable(std::size_t count, NameOf&& name_of) {
    // Lists shorter than kLeast, or too long for 32-bit slots, leave the table empty, so built()
    // is false and callers search another way.
    if (count < kLeast || count >= kNone) return;
    // The slot count is a power of two of at least twice the names. 10 names give 32 slots, mask
    // 31 and shift 59, so at least half the slots stay free and every probe reaches an empty slot.
    const std::size_t size = std::bit_ceil(count * 2);
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    slots_.reserve(size);
    for (std::size_t i = 0; i < size; ++i) slots_.emplace_back(0);
    for (std::size_t i = 0; i < count; ++i) {
      // Linear probing: a taken slot sends the name to the next one, wrapping from the last slot
      // to slot 0.
      std::size_t at = slot_of(name_of(i));
      while (slots_[at] != 0) at = (at + 1) & mask_;
      slots_[at] = static_cast<std::uint32_t>(i + 1);
    }
  }

  bool built() const { return !slots_.empty(); }
  // The index of `name`, or kNone.
  template <typename NameOf>
  std::uint32_t find(std::string_view name, NameOf&& name_of) const {
    // Follows the same probe sequence as insertion, so the first free slot proves the name is
    // absent. This should be called only on a built table, since an empty slots_ has nothing to
    // index.
    for (std::size_t at = slot_of(name);; at = (at + 1) & mask_) {
      const std::uint32_t held = slots_[at];
      if (held == 0) return kNone;
      if (name_of(held - 1) == name) return held - 1;
    }
  }

 private:
  std::size_t slot_of(std::string_view name) const {
    // The first and last eight bytes (fewer for a shorter name) and the length.
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    const std::size_t size = name.size();
    if (size >= 8) {
      std::memcpy(&head, name.data(), 8);
      std::memcpy(&tail, name.data() + size - 8, 8);
    } else {
      for (std::size_t i = 0; i < size; ++i)
        head |= std::uint64_t{static_cast<unsigned char>(name[i])} << (8 * i);
    }
    const std::uint64_t mixed = (head ^ (tail * 0x9E3779B97F4A7C15ULL) ^ size) * 0xBF58476D1CE4E5B9ULL;
    // The top bits of the mixed value choose the slot. Shifting by shift_ leaves log2 of the slot
    // count, 5 bits for 32 slots, so the result is always below the slot count.
    return static_cast<std::size_t>(mixed >> shift_);
  }

  KeywordList<std::uint32_t> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 63;
};

template <typename Names>
bool has_all(const json::Value& v, const Names& names) {
  return std::all_of(names.begin(), names.end(),
                     [&](std::string_view name) { return v.find(name) != nullptr; });
}

// Reports each required name at its own location; true when all are present. Names listed in
// sorted order (the usual case) are looked up walking the sorted members alongside, one pass
// for all of them.
template <typename Names, typename Locations>
bool trace_required(const json::Value& v, const Names& names, const Locations& member_locs,
                    const InstanceLocation& at, EvalContext& ctx, bool names_sorted = false) {
  // Every name is reported even after one is missing, and the result is their conjunction.
  bool valid = true;
  if (names_sorted) {
    const json::Object& members = v.as_object();
    auto member = members.begin();
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string_view name = names[i];
      // The member iterator only moves forward past keys ordered before name, so all names cost
      // one pass over the members. A repeated name, as in ["a", "a"], finds the same member twice.
      int order = 1;
      while (member != members.end() && (order = key_order(member->first, name)) < 0) ++member;
      // With members "a", "c" and names "b", "c": for "b", the walk stops at "c" with order > 0,
      // so "b" is absent. "c" then matches with order 0.
      const bool present = member != members.end() && order == 0;
      ctx.sink->on_keyword(at, member_locs[i], outcome_of(present));
      valid = valid && present;
    }
    return valid;
  }
  // Unsorted names are each looked up with find.
  for (std::size_t i = 0; i < names.size(); ++i) {
    bool present = v.find(names[i]) != nullptr;
    ctx.sink->on_keyword(at, member_locs[i], outcome_of(present));
    valid = valid && present;
  }
  return valid;
}

// Visits each instance member whose key is a listed property, using that property's schema.
class PropertiesKeyword final : public ChildKeyword<PropertiesKeyword, false> {
 public:
  PropertiesKeyword(SharedLocation loc, KeywordList<std::pair<std::string_view, const Node*>> properties)
      : ChildKeyword(std::move(loc), {.report_each = true, .none_is_not_applicable = true}),
        properties_(std::move(properties)),
        sorted_(std::is_sorted(properties_.begin(), properties_.end(), name_less)),
        by_name_(sorted_
                     ? NameTable(properties_.size(), [this](std::size_t i) { return properties_[i].first; })
                     : NameTable()) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext&, Visit&& visit) const {
    const json::Object& members = v.as_object();
    // Instance members are sorted by key like the properties, so walking both side by side, or
    // looking the far fewer members up among the properties, visits the same children in the
    // same order as looking each property up.
    if (by_name_.built() && members.size() * 2 < properties_.size()) {
      for (const auto& [key, child] : members) {
        const std::uint32_t at = by_name_.find(key, [this](std::size_t i) { return properties_[i].first; });
        if (at != NameTable::kNone && !visit(child, properties_[at].first, *properties_[at].second))
          return false;
      }
      return true;
    }
    // A merge walk is used when the two sizes are within a factor of 8. With 12 properties and 10
    // members, 80 ≥ 12 and 96 ≥ 10.
    if (sorted_ && members.size() * 8 >= properties_.size() && properties_.size() * 8 >= members.size()) {
      auto property = properties_.begin();
      for (auto member = members.begin(); member != members.end() && property != properties_.end();) {
        // The smaller key advances. Equal keys are visited, then both sides advance.
        const int order = key_order(member->first, property->first);
        if (order < 0) {
          ++member;
        } else if (order > 0) {
          ++property;
        } else {
          if (!visit(member->second, property->first, *property->second)) return false;
          ++member;
          ++property;
        }
      }
      return true;
    }
    // Each member is found among the sorted properties by binary search, with key_order matching
    // their sort order.
    if (sorted_ && members.size() < properties_.size()) {
      for (const auto& [key, child] : members) {
        auto it = std::lower_bound(
            properties_.begin(), properties_.end(), std::string_view(key),
            [](const auto& property, std::string_view k) { return key_order(property.first, k) < 0; });
        if (it != properties_.end() && it->first == key && !visit(child, it->first, *it->second))
          return false;
      }
      return true;
    }
    // Unsorted properties, or sizes with no cheaper path, look each property up in the instance,
    // in property order.
    for (const auto& [name, node] : properties_) {
      const json::Value* child = v.find(name);
      if (child && !visit(*child, name, *node)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has an invalid property"; }
  // Annotates every listed property that is present, whether or not its schema holds.
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    if (!v.is_object()) return;
    for (const auto& [name, node] : properties_) {
      if (v.find(name)) out.properties.push_back(name);
    }
  }

 private:
  static bool name_less(const std::pair<std::string_view, const Node*>& a,
                        const std::pair<std::string_view, const Node*>& b) {
    return a.first < b.first;
  }

  KeywordList<std::pair<std::string_view, const Node*>> properties_;
  bool sorted_;        // as a schema object's members always are; otherwise every property is looked up
  NameTable by_name_;  // for a long sorted list
};

class PatternPropertiesKeyword final : public ChildKeyword<PatternPropertiesKeyword, false> {
 public:
  PatternPropertiesKeyword(SharedLocation loc, std::vector<std::pair<SharedRegex, const Node*>> patterns)
      : ChildKeyword(std::move(loc), {.report_each = true, .none_is_not_applicable = true}),
        patterns_(std::move(patterns)) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext& ctx, Visit&& visit) const {
    // A key is visited once for each pattern it matches, so a key matched by two patterns is
    // checked against both schemas.
    for (const auto& [key, child] : v.as_object()) {
      for (const auto& [regex, node] : patterns_) {
        if (regex->search(key, ctx.patterns) && !visit(child, std::string_view(key), *node)) return false;
      }
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has an invalid property"; }
  // Records each key that matches at least one pattern.
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    if (!v.is_object()) return;
    for (const auto& [key, child] : v.as_object()) {
      if (matches_any(patterns_, key, ctx)) out.properties.push_back(key);
    }
  }

 private:
  std::vector<std::pair<SharedRegex, const Node*>> patterns_;
};

// Applies its schema to each member whose key is neither a sibling "properties" name nor matched
// by a sibling "patternProperties" pattern.
class AdditionalPropertiesKeyword final : public ChildKeyword<AdditionalPropertiesKeyword, false> {
 public:
  AdditionalPropertiesKeyword(SharedLocation loc, const Node* node, KeywordList<std::string_view> names,
                              std::vector<SharedRegex> patterns)
      : ChildKeyword(std::move(loc), {.none_is_not_applicable = true}),
        node_(node),
        names_(std::move(names)),
        patterns_(std::move(patterns)) {
    // The sort gives the table and the binary-search fallback one index order over names_.
    std::sort(names_.begin(), names_.end());
    by_name_ = NameTable(names_.size(), [this](std::size_t i) { return names_[i]; });
  }

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext& ctx, Visit&& visit) const {
    for (const auto& [key, child] : v.as_object()) {
      if (is_additional(key, ctx) && !visit(child, std::string_view(key), *node_)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " has additional properties that are not allowed";
  }
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    if (v.is_object()) out.all_properties = true;
  }

 private:
  // A listed name rules the key out first, and a pattern match second. Only a key passing both is
  // additional. Lists with fewer than 8 names use binary search instead of the table.
  bool is_additional(std::string_view key, EvalContext& ctx) const {
    if (by_name_.built() ? by_name_.find(key, [this](std::size_t i) { return names_[i]; }) != NameTable::kNone
                         : std::binary_search(
                               names_.begin(), names_.end(), key,
                               [](std::string_view a, std::string_view b) { return key_order(a, b) < 0; })) {
      return false;
    }
    for (const auto& p : patterns_) {
      if (p->search(key, ctx.patterns)) return false;
    }
    return true;
  }
  const Node* node_;
  KeywordList<std::string_view> names_;
  NameTable by_name_;  // for a long list
  std::vector<SharedRegex> patterns_;
};

class RequiredKeyword final : public Keyword {
 public:
  // The names are views into the schema, which outlives the keyword.
  RequiredKeyword(SharedLocation loc, KeywordList<std::string_view> names,
                  KeywordList<SharedLocation> member_locs)
      : Keyword(std::move(loc)),
        names_(std::move(names)),
        member_locs_(std::move(member_locs)),
        sorted_(std::is_sorted(names_.begin(), names_.end())) {}

  bool is_valid(const json::Value& v, EvalContext&) const override {
    // Non-objects pass. An empty name list passes any object.
    return !v.is_object() || has_all(v, names_);
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    // sorted_ selects trace_required's one-pass walk. is_valid always uses find.
    bool valid = trace_required(v, names_, member_locs_, at, ctx, sorted_);
    report(ctx, at, outcome_of(valid));
    return valid;
  }
  std::string describe(const json::Value& v) const override {
    // Names the first missing property in list order. The message is empty when nothing is missing
    // or the value is not an object.
    for (const auto& name : names_) {
      if (v.is_object() && !v.find(name)) {
        std::string message(1, '"');
        message.append(name);
        message.append("\" is a required property");
        return message;
      }
    }
    return {};
  }

 private:
  KeywordList<std::string_view> names_;
  KeywordList<SharedLocation> member_locs_;
  bool sorted_;  // names_ in byte order, as the members of an object are
};

// Each entry applies only when its named property is present in the instance.
class DependenciesKeyword final : public Keyword {
 public:
  DependenciesKeyword(SharedLocation loc, std::vector<Dependency> deps)
      : Keyword(std::move(loc)), deps_(std::move(deps)) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_object()) return true;
    for (const auto& d : deps_) {
      if (!v.find(d.name)) continue;
      // A schema entry validates the whole object, not just the named member. A list entry needs
      // every listed name.
      if (d.node ? !d.node->is_valid(v, ctx) : !has_all(v, d.required)) return false;
    }
    return true;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    // applied notes whether any trigger was present. With none, the keyword is reported not
    // applicable rather than valid.
    bool applied = false, valid = true;
    for (const auto& d : deps_) {
      if (!v.find(d.name)) continue;
      applied = true;
      bool ok = true;
      if (d.node) {
        ok = d.node->trace(v, at, ctx);
        report_node(ctx, at, *d.node, ok);
      } else {
        // A list entry reports each name at its own location, then the whole list's outcome at
        // list_loc.
        ok = trace_required(v, d.required, d.member_locs, at, ctx);
        ctx.sink->on_keyword(at, d.list_loc, outcome_of(ok));
      }
      valid = ok && valid;
    }
    report(ctx, at, applied ? outcome_of(valid) : kNotApplicable);
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (!v.is_object()) return true;
    for (const auto& d : deps_) {
      if (!v.find(d.name)) continue;
      if (d.node) {
        if (!d.node->first_error(v, at, ctx, out)) return false;
        continue;
      }
      // The first missing name in the first failing list gives the error, located at that list. If
      // "a" requires "b", the message reads "b" is a dependency of "a".
      for (const auto& r : d.required) {
        if (!v.find(r)) {
          out.message = "\"" + r + "\" is a dependency of \"" + d.name + "\"";
          out.instance_location = at.to_pointer();
          out.schema_location = *d.list_loc;
          return false;
        }
      }
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has unmet dependencies"; }
  // Only schema entries annotate, and only when their trigger is present and the schema holds.
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    if (!v.is_object()) return;
    for (const auto& d : deps_) {
      if (d.node && v.find(d.name) && d.node->is_valid(v, ctx)) d.node->collect(v, ctx, out);
    }
  }

 private:
  std::vector<Dependency> deps_;
};

// Checks each member key, wrapped as a JSON string value, against the schema.
class PropertyNamesKeyword final : public Keyword {
 public:
  PropertyNamesKeyword(SharedLocation loc, const Node* node, bool is_false)
      : Keyword(std::move(loc)), node_(node), is_false_(is_false) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_object()) return true;
    // A false schema admits only the empty object, without consulting node_.
    if (is_false_) return v.size() == 0;
    for (const auto& member : v.as_object()) {
      if (!node_->is_valid(json::Value::string(member.first), ctx)) return false;
    }
    return true;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    if (is_false_) {
      report(ctx, at, outcome_of(v.size() == 0));
      return v.size() == 0;
    }
    // An empty object has no names to check, so it is reported not applicable.
    if (v.size() == 0) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    bool valid = true;
    for (const auto& member : v.as_object()) {
      // Each key is traced at the object's location, since a key has no instance location of its
      // own. Every key is traced even after one fails.
      valid = node_->trace(json::Value::string(member.first), at, ctx) && valid;
    }
    report(ctx, at, outcome_of(valid));
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    // Empty objects and non-objects pass here, even under a false schema.
    if (!v.is_object() || v.size() == 0) return true;
    if (is_false_) return fail(v, at, out);
    for (const auto& member : v.as_object()) {
      if (!node_->first_error(json::Value::string(member.first), at, ctx, out)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " has invalid property names";
  }

 private:
  const Node* node_;
  bool is_false_;
};

// Applies its schema to each member that the owning node's other keywords left unevaluated.
class UnevaluatedPropertiesKeyword final : public ChildKeyword<UnevaluatedPropertiesKeyword, false> {
 public:
  UnevaluatedPropertiesKeyword(SharedLocation loc, const Node* node, const Node* owner)
      : ChildKeyword(std::move(loc), {}), node_(node), owner_(owner) {}

  template <typename Visit>
  bool for_each_child(const json::Value& v, EvalContext& ctx, Visit&& visit) const {
    Evaluated seen;
    // Asks the owning node to gather evaluated properties into `seen`, passing this keyword along.
    // Keys recorded there are skipped.
    owner_->collect(v, ctx, seen, this);
    for (const auto& [key, child] : v.as_object()) {
      if (!seen.has_property(key) && !visit(child, std::string_view(key), *node_)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " has unevaluated properties";
  }
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    // Once this applies, every member of an object counts as evaluated for whoever collects next.
    if (v.is_object()) out.all_properties = true;
  }

 private:
  const Node* node_;
  const Node* owner_;
};

Verdict check_object(const WordValue& word, Refusal* why) {
  if (word.value.is_object()) return Verdict::accepted;
  return refuse(word, why, word_message(word.name, " must be an object"));
}

// Compiles every pattern during the check. The first one that fails is refused with the regex
// error, at that pattern's own location.
Verdict check_pattern_properties(const WordValue& word, Refusal* why) {
  if (!word.value.is_object()) return check_object(word, why);
  for (const auto& [pattern, schema] : word.value.as_object()) {
    const auto compiled = compiled_regex(pattern);
    if (!compiled)
      return refuse(why, regex_failure(pattern, compiled.message()), child_pointer(word.location, pattern));
  }
  return Verdict::accepted;
}

Verdict check_required(const WordValue& word, Refusal* why) {
  // The array must hold only strings. The refusal points at the first non-string index.
  if (!word.value.is_array()) return refuse(word, why, "\"required\" must be an array");
  const json::Array& names = word.value.as_array();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (!names[i].is_string())
      return refuse(why, "\"required\" must hold strings", child_pointer(word.location, i));
  }
  return Verdict::accepted;
}

// "dependencies" (draft 4) holds lists of names and schemas; "dependentRequired" lists only and
// "dependentSchemas" schemas only. Every member is one or the other.
Verdict check_dependencies(const WordValue& word, Refusal* why) {
  if (!word.value.is_object()) return check_object(word, why);
  // "dependencies" allows both forms, "dependentRequired" only lists and "dependentSchemas" only
  // schemas.
  const bool lists = word.name != "dependentSchemas";
  const bool schemas = word.name != "dependentRequired";
  for (const auto& [name, dependency] : word.value.as_object()) {
    // An array is read as a name list where lists are allowed. Otherwise "dependentRequired"
    // refuses the value, and the other words check it as a schema.
    if (dependency.is_array() && lists) {
      for (std::size_t i = 0; i < dependency.size(); ++i) {
        if (dependency.as_array()[i].is_string()) continue;
        return refuse(why, "Dependencies must be property names",
                      child_pointer(child_pointer(word.location, name), i));
      }
    } else if (!schemas) {
      return refuse(why, "\"dependentRequired\" values must be arrays", child_pointer(word.location, name));
    } else if (!is_schema(dependency)) {
      const std::string at = child_pointer(word.location, name);
      return refuse(why, not_a_schema(at), at);
    }
  }
  return Verdict::accepted;
}

void compile_properties(KeywordSite& k) {
  // Each subschema is compiled at a child location named by its key. Pairs keep the schema
  // object's member order, and PropertiesKeyword tests that order for sortedness.
  KeywordList<std::pair<std::string_view, const Node*>> props(k.value.size());
  for (const auto& [name, s] : k.value.as_object()) {
    props.emplace_back(name, k.compiler.child_subschema(s, k.loc, name, k.info));
  }
  k.node.add(make_keyword<PropertiesKeyword>(std::move(k.here), std::move(props)));
}

void compile_pattern_properties(KeywordSite& k) {
  const auto& regexes = k.compiler.pattern_regexes(k.schema, k.at);
  // A regex failure reported by the compiler ends this step without adding a keyword.
  if (k.compiler.failed()) return;
  std::vector<std::pair<SharedRegex, const Node*>> patterns;
  for (const auto& [r, pattern] : regexes) {
    patterns.emplace_back(
        r, k.compiler.subschema(*k.value.find(pattern), child_pointer(k.loc, pattern), k.info));
  }
  k.node.add(make_keyword<PatternPropertiesKeyword>(std::move(k.here), std::move(patterns)));
}

void compile_additional_properties(KeywordSite& k) {
  KeywordList<std::string_view> names;
  // Names are views of the sibling "properties" keys. A missing or non-object "properties" leaves
  // the list empty, so only patterns rule keys out.
  if (const json::Value* props = k.schema.find("properties"); props && props->is_object()) {
    names.reserve(props->size());
    for (const auto& member : props->as_object()) names.emplace_back(member.first);
  }
  std::vector<SharedRegex> regexes;
  for (const auto& [r, pattern] : k.compiler.pattern_regexes(k.schema, k.at)) regexes.push_back(r);
  // The step stops without a keyword when the sibling patterns failed to compile.
  if (k.compiler.failed()) return;
  k.node.add(make_keyword<AdditionalPropertiesKeyword>(std::move(k.here), k.sub(k.value), std::move(names),
                                                       std::move(regexes)));
}

void compile_required(KeywordSite& k) {
  KeywordList<std::string_view> names(k.value.size());
  KeywordList<SharedLocation> locs(k.value.size());
  for (std::size_t i = 0; i < k.value.size(); ++i) {
    // check_required has already refused non-strings, so each entry is read as a string without
    // testing.
    const json::Value& name = k.value.as_array()[i];
    names.emplace_back(name.as_string());
    locs.emplace_back(k.compiler.shared_child(k.loc, i));
  }
  k.node.add(make_keyword<RequiredKeyword>(std::move(k.here), std::move(names), std::move(locs)));
}

void compile_property_count(KeywordSite& k) {
  if (auto n = to_count(k.value)) {
    k.node.add(make_keyword<SizeKeyword<false>>(std::move(k.here), *n, k.key == "maxProperties", "property",
                                                "properties"));
  }
}

void compile_dependencies(KeywordSite& k) {
  const bool lists = k.key != "dependentSchemas";
  std::vector<Dependency> deps;
  for (const auto& [name, dep] : k.value.as_object()) {
    Dependency d;
    d.name = name;
    std::string dep_loc = child_pointer(k.loc, name);
    // An array becomes a name list with one location per name plus one for the list. Anything else
    // is compiled as a subschema at the entry's location.
    if (dep.is_array() && lists) {
      for (std::size_t i = 0; i < dep.size(); ++i) {
        const json::Value& r = dep.as_array()[i];
        d.required.push_back(r.as_string());
        d.member_locs.push_back(k.compiler.shared_child(dep_loc, i));
      }
      d.list_loc = k.compiler.shared(dep_loc);
    } else {
      d.node = k.compiler.subschema(dep, dep_loc, k.info);
    }
    deps.push_back(std::move(d));
  }
  k.node.add(make_keyword<DependenciesKeyword>(std::move(k.here), std::move(deps)));
}

void compile_property_names(KeywordSite& k) {
  // Only the literal false takes the empty-object shortcut. true, or any other schema, is compiled
  // as a node.
  bool is_false = k.value.is_bool() && !k.value.as_bool();
  k.node.add(make_keyword<PropertyNamesKeyword>(std::move(k.here), k.sub(k.value), is_false));
}

void compile_unevaluated_properties(KeywordSite& k) {
  // The owning node is passed so that evaluation can later ask it which properties its other
  // keywords covered.
  k.node.add(make_keyword<UnevaluatedPropertiesKeyword>(std::move(k.here), k.sub(k.value), &k.node));
}

constexpr KeywordInfo kWords[] = {
    {"properties", kBoth, kMap, kAsserts, kNo, kCompanion, Coverage::properties, check_object,
     compile_properties},
    {"patternProperties", kBoth, kMap, kAsserts, kNo, kCompanion, Coverage::properties,
     check_pattern_properties, compile_pattern_properties},
    // Its compile step reads "patternProperties" too, and so fails where that one's check refuses.
    {"additionalProperties", kBoth, kSchema, kAsserts, kNo, kCompanion, Coverage::additional, nullptr,
     compile_additional_properties},
    {"unevaluatedProperties", k2020, kSchema, kAsserts, kNo, kCompanion, Coverage::additional, nullptr,
     compile_unevaluated_properties},
    {"required", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::name_list, check_required, compile_required},
    {"minProperties", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::valid_only_at_zero, nullptr,
     compile_property_count},
    {"maxProperties", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr,
     compile_property_count},
    {"dependencies", k4, ValueShape::dependency_map, kAsserts, kNo, kAlone, Coverage::dependencies,
     check_dependencies, compile_dependencies},
    {"dependentRequired", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::dependencies, check_dependencies,
     compile_dependencies},
    {"dependentSchemas", k2020, kMap, kAsserts, kNo, kAlone, Coverage::dependencies, check_dependencies,
     compile_dependencies},
    {"propertyNames", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, nullptr,
     compile_property_names},
};

}  // namespace

std::span<const KeywordInfo> object_words() { return kWords; }

}  // namespace vt::jsonschema::keywords
