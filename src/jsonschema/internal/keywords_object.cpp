// Object keywords: properties in their three forms, required, counts, dependencies, property
// names and unevaluated properties.
#include <algorithm>
#include <utility>

#include "jsonschema/internal/keywords.h"

namespace vt::jsonschema::internal {
namespace {

// A keyword that does not apply to the value, such as an object keyword given a number, reports
// this instead of valid or invalid.
constexpr TraceOutcome kNotApplicable = TraceOutcome::not_applicable;
TraceOutcome outcome_of(bool valid) { return valid ? TraceOutcome::valid : TraceOutcome::invalid; }

// Only the regexes are consulted, not their paired nodes; an empty pattern list gives false.
bool matches_any(const std::vector<std::pair<SharedRegex, const Node*>>& patterns, std::string_view key) {
  for (const auto& p : patterns) {
    if (p.first->search(key)) return true;
  }
  return false;
}

class PropertiesKeyword final : public Keyword {
 public:
  PropertiesKeyword(SharedLocation loc, std::vector<std::pair<std::string, const Node*>> properties)
      : Keyword(std::move(loc)), properties_(std::move(properties)) {}

  // Non-objects always hold, and a listed name absent from v is skipped, so this keyword never
  // demands a name be present.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_object()) return true;
    for (const auto& [name, node] : properties_) {
      const json::Value* child = v.find(name);
      if (child && !node->is_valid(*child, ctx)) return false;
    }
    return true;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    // matched stays false when no listed name is present, e.g. names a and b against {} report not
    // applicable while still returning true.
    bool matched = false, valid = true;
    for (const auto& [name, node] : properties_) {
      const json::Value* child = v.find(name);
      if (!child) continue;
      matched = true;
      // Each child is traced at its own instance location, the parent extended by the name, while
      // report_node files the result under the parent location at.
      InstanceLocation child_at(at, std::string_view(name));
      bool child_valid = node->trace(*child, child_at, ctx);
      report_node(ctx, at, *node, child_valid);
      valid = child_valid && valid;
    }
    report(ctx, at, matched ? outcome_of(valid) : kNotApplicable);
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (!v.is_object()) return true;
    for (const auto& [name, node] : properties_) {
      const json::Value* child = v.find(name);
      if (!child) continue;
      InstanceLocation child_at(at, std::string_view(name));
      if (!node->first_error(*child, child_at, ctx, out)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has an invalid property"; }
  // Records each listed name that is present, whether or not its value held; ctx is not used.
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    if (!v.is_object()) return;
    for (const auto& [name, node] : properties_) {
      if (v.find(name)) out.properties.push_back(name);
    }
  }

 private:
  std::vector<std::pair<std::string, const Node*>> properties_;
};

class PatternPropertiesKeyword final : public Keyword {
 public:
  PatternPropertiesKeyword(SharedLocation loc, std::vector<std::pair<SharedRegex, const Node*>> patterns)
      : Keyword(std::move(loc)), patterns_(std::move(patterns)) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_object()) return true;
    // Every key is checked against every pattern, so a key matching two patterns must satisfy both
    // subschemas.
    for (const auto& [key, child] : v.as_object()) {
      for (const auto& [regex, node] : patterns_) {
        if (regex->search(key) && !node->is_valid(child, ctx)) return false;
      }
    }
    return true;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    bool matched = false, valid = true;
    for (const auto& [key, child] : v.as_object()) {
      // Tracing visits each matching key and pattern pair, so a key matched by two patterns is
      // traced and reported twice.
      for (const auto& [regex, node] : patterns_) {
        if (!regex->search(key)) continue;
        matched = true;
        InstanceLocation child_at(at, std::string_view(key));
        bool child_valid = node->trace(child, child_at, ctx);
        report_node(ctx, at, *node, child_valid);
        valid = child_valid && valid;
      }
    }
    report(ctx, at, matched ? outcome_of(valid) : kNotApplicable);
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (!v.is_object()) return true;
    for (const auto& [key, child] : v.as_object()) {
      for (const auto& [regex, node] : patterns_) {
        if (!regex->search(key)) continue;
        InstanceLocation child_at(at, std::string_view(key));
        if (!node->first_error(child, child_at, ctx, out)) return false;
      }
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has an invalid property"; }
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    if (!v.is_object()) return;
    for (const auto& [key, child] : v.as_object()) {
      // A key is recorded once however many patterns match it, and regardless of whether its value
      // held.
      if (matches_any(patterns_, key)) out.properties.push_back(key);
    }
  }

 private:
  std::vector<std::pair<SharedRegex, const Node*>> patterns_;
};

class AdditionalPropertiesKeyword final : public Keyword {
 public:
  AdditionalPropertiesKeyword(SharedLocation loc, const Node* node, std::vector<std::string> names,
                              std::vector<SharedRegex> patterns)
      : Keyword(std::move(loc)), node_(node), names_(std::move(names)), patterns_(std::move(patterns)) {
    // Sorting here is what lets is_additional use binary_search; duplicate names do no harm.
    std::sort(names_.begin(), names_.end());
  }

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_object()) return true;
    for (const auto& [key, child] : v.as_object()) {
      if (is_additional(key) && !node_->is_valid(child, ctx)) return false;
    }
    return true;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    bool matched = false, valid = true;
    for (const auto& [key, child] : v.as_object()) {
      if (!is_additional(key)) continue;
      matched = true;
      InstanceLocation child_at(at, std::string_view(key));
      // The trace call comes first in the && so it runs for every additional key even after one
      // fails; unlike properties, no per-node report is made.
      valid = node_->trace(child, child_at, ctx) && valid;
    }
    report(ctx, at, matched ? outcome_of(valid) : kNotApplicable);
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (!v.is_object()) return true;
    for (const auto& [key, child] : v.as_object()) {
      if (!is_additional(key)) continue;
      InstanceLocation child_at(at, std::string_view(key));
      if (!node_->first_error(child, child_at, ctx, out)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override {
    return render(v) + " has additional properties that are not allowed";
  }
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    // Any object marks all its properties evaluated, whatever this keyword's outcome.
    if (v.is_object()) out.all_properties = true;
  }

 private:
  // A key is additional when it is neither in names_ nor matched by any of patterns_; e.g. names
  // {a} and pattern ^x against keys a, xy, z leave only z.
  bool is_additional(std::string_view key) const {
    if (std::binary_search(names_.begin(), names_.end(), key,
                           [](std::string_view a, std::string_view b) { return a < b; })) {
      return false;
    }
    for (const auto& p : patterns_) {
      if (p->search(key)) return false;
    }
    return true;
  }
  const Node* node_;
  std::vector<std::string> names_;
  std::vector<SharedRegex> patterns_;
};

class RequiredKeyword final : public Keyword {
 public:
  RequiredKeyword(SharedLocation loc, std::vector<std::string> names, std::vector<SharedLocation> member_locs)
      : Keyword(std::move(loc)), names_(std::move(names)), member_locs_(std::move(member_locs)) {}

  // Fails at the first missing name; a non-object or an empty names_ list always holds.
  bool is_valid(const json::Value& v, EvalContext&) const override {
    if (!v.is_object()) return true;
    for (const auto& name : names_) {
      if (!v.find(name)) return false;
    }
    return true;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    bool valid = true;
    // member_locs_ is indexed in step with names_, so both lists must have equal length; every
    // name gets its own report even after one is missing.
    for (std::size_t i = 0; i < names_.size(); ++i) {
      bool present = v.find(names_[i]) != nullptr;
      ctx.sink->on_keyword(at, member_locs_[i], outcome_of(present));
      valid = valid && present;
    }
    report(ctx, at, outcome_of(valid));
    return valid;
  }
  std::string describe(const json::Value& v) const override {
    // Names the first missing property, e.g. names a and b against {"a":1} give "b" is a required
    // property; with nothing missing, or a non-object, the text is empty.
    for (const auto& name : names_) {
      if (v.is_object() && !v.find(name)) return "\"" + name + "\" is a required property";
    }
    return {};
  }

 private:
  std::vector<std::string> names_;
  std::vector<SharedLocation> member_locs_;
};

class PropertyCountKeyword final : public CheckKeyword {
 public:
  PropertyCountKeyword(SharedLocation loc, std::uint64_t limit, bool is_max)
      : CheckKeyword(std::move(loc)), limit_(limit), is_max_(is_max) {}
  // is_max_ picks the direction and both bounds are inclusive, e.g. limit 2 with is_max_ false
  // fails for 1 member and holds for 2.
  TraceOutcome check(const json::Value& v) const override {
    if (!v.is_object()) return kNotApplicable;
    return outcome_of(is_max_ ? v.size() <= limit_ : v.size() >= limit_);
  }
  std::string describe(const json::Value& v) const override {
    // The noun agrees with limit_: 1 gives "property", while 0 or 2 give "properties".
    return render(v) + (is_max_ ? " has more than " : " has less than ") + std::to_string(limit_) + " propert" +
           (limit_ == 1 ? "y" : "ies");
  }

 private:
  std::uint64_t limit_;
  bool is_max_;
};

class DependenciesKeyword final : public Keyword {
 public:
  DependenciesKeyword(SharedLocation loc, std::vector<Dependency> deps) : Keyword(std::move(loc)), deps_(std::move(deps)) {}

  // Only entries whose trigger name is present apply; each is either a subschema applied to the
  // whole object or, when node is null, a list of names that must all be present.
  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_object()) return true;
    for (const auto& d : deps_) {
      if (!v.find(d.name)) continue;
      if (d.node) {
        if (!d.node->is_valid(v, ctx)) return false;
      } else {
        for (const auto& r : d.required) {
          if (!v.find(r)) return false;
        }
      }
    }
    return true;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    bool applied = false, valid = true;
    for (const auto& d : deps_) {
      if (!v.find(d.name)) continue;
      applied = true;
      bool ok = true;
      if (d.node) {
        ok = d.node->trace(v, at, ctx);
        report_node(ctx, at, *d.node, ok);
      } else {
        for (std::size_t i = 0; i < d.required.size(); ++i) {
          bool present = v.find(d.required[i]) != nullptr;
          // d.member_locs is indexed in step with d.required; each name is reported, then the list
          // as a whole under d.list_loc.
          ctx.sink->on_keyword(at, d.member_locs[i], outcome_of(present));
          ok = ok && present;
        }
        ctx.sink->on_keyword(at, d.list_loc, outcome_of(ok));
      }
      valid = ok && valid;
    }
    // With no trigger name present the keyword reports not applicable but still holds.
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
      for (const auto& r : d.required) {
        if (!v.find(r)) {
          // A name-list entry builds its error here with the schema location set to the list, e.g.
          // trigger a with list [b] against {"a":1} gives "b" is a dependency of "a".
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
  void collect(const json::Value& v, EvalContext& ctx, Evaluated& out) const override {
    if (!v.is_object()) return;
    for (const auto& d : deps_) {
      // Only subschema entries that apply and hold add annotations; name lists add none.
      if (d.node && v.find(d.name) && d.node->is_valid(v, ctx)) d.node->collect(v, ctx, out);
    }
  }

 private:
  std::vector<Dependency> deps_;
};

class PropertyNamesKeyword final : public Keyword {
 public:
  PropertyNamesKeyword(SharedLocation loc, const Node* node, bool is_false)
      : Keyword(std::move(loc)), node_(node), is_false_(is_false) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_object()) return true;
    // A false subschema is satisfied only by an empty object, so no names are evaluated.
    if (is_false_) return v.size() == 0;
    for (const auto& member : v.as_object()) {
      // Each key is wrapped as a JSON string and validated as an instance in its own right.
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
    // An empty object has no names to check and reports not applicable; this follows the false
    // case, which reports an empty object as valid.
    if (v.size() == 0) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    bool valid = true;
    for (const auto& member : v.as_object()) {
      // Names are traced at the object's own location, not at a child location, and the trace runs
      // before the && so every name is traced.
      valid = node_->trace(json::Value::string(member.first), at, ctx) && valid;
    }
    report(ctx, at, outcome_of(valid));
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    // An empty object passes both forms before is_false_ is tested, so fail is reached only for a
    // non-empty object.
    if (!v.is_object() || v.size() == 0) return true;
    if (is_false_) return fail(v, at, out);
    for (const auto& member : v.as_object()) {
      if (!node_->first_error(json::Value::string(member.first), at, ctx, out)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has invalid property names"; }

 private:
  const Node* node_;
  bool is_false_;
};

class UnevaluatedPropertiesKeyword final : public Keyword {
 public:
  UnevaluatedPropertiesKeyword(SharedLocation loc, const Node* node, const Node* owner)
      : Keyword(std::move(loc)), node_(node), owner_(owner) {}

  bool is_valid(const json::Value& v, EvalContext& ctx) const override {
    if (!v.is_object()) return true;
    // The evaluated set is rebuilt on every call, so each check costs a full collection over the
    // owning node.
    Evaluated seen = evaluated(v, ctx);
    for (const auto& [key, child] : v.as_object()) {
      if (!seen.has_property(key) && !node_->is_valid(child, ctx)) return false;
    }
    return true;
  }
  bool trace(const json::Value& v, const InstanceLocation& at, EvalContext& ctx) const override {
    if (!v.is_object()) {
      report(ctx, at, kNotApplicable);
      return true;
    }
    Evaluated seen = evaluated(v, ctx);
    bool valid = true;
    for (const auto& [key, child] : v.as_object()) {
      if (seen.has_property(key)) continue;
      InstanceLocation child_at(at, std::string_view(key));
      valid = node_->trace(child, child_at, ctx) && valid;
    }
    report(ctx, at, outcome_of(valid));
    return valid;
  }
  bool first_error(const json::Value& v, const InstanceLocation& at, EvalContext& ctx,
                   ValidationError& out) const override {
    if (!v.is_object()) return true;
    Evaluated seen = evaluated(v, ctx);
    for (const auto& [key, child] : v.as_object()) {
      if (seen.has_property(key)) continue;
      InstanceLocation child_at(at, std::string_view(key));
      if (!node_->first_error(child, child_at, ctx, out)) return false;
    }
    return true;
  }
  std::string describe(const json::Value& v) const override { return render(v) + " has unevaluated properties"; }
  void collect(const json::Value& v, EvalContext&, Evaluated& out) const override {
    // Any object marks all its properties evaluated, whatever this keyword's outcome.
    if (v.is_object()) out.all_properties = true;
  }

 private:
  // Gathers from owner_ the properties evaluated for v; this keyword is passed to the owner's
  // collect along with v and ctx.
  Evaluated evaluated(const json::Value& v, EvalContext& ctx) const {
    Evaluated seen;
    owner_->collect(v, ctx, seen, this);
    return seen;
  }
  const Node* node_;
  const Node* owner_;
};

}  // namespace

// Each factory builds its class with std::make_unique; node pointers are stored without ownership,
// so the nodes must outlive the keyword.
KeywordPtr make_properties(SharedLocation loc, std::vector<std::pair<std::string, const Node*>> properties) {
  return std::make_unique<PropertiesKeyword>(std::move(loc), std::move(properties));
}
KeywordPtr make_pattern_properties(SharedLocation loc, std::vector<std::pair<SharedRegex, const Node*>> patterns) {
  return std::make_unique<PatternPropertiesKeyword>(std::move(loc), std::move(patterns));
}
KeywordPtr make_additional_properties(SharedLocation loc, const Node* node, std::vector<std::string> names,
                                      std::vector<SharedRegex> patterns) {
  return std::make_unique<AdditionalPropertiesKeyword>(std::move(loc), node, std::move(names), std::move(patterns));
}
KeywordPtr make_required(SharedLocation loc, std::vector<std::string> names, std::vector<SharedLocation> member_locs) {
  return std::make_unique<RequiredKeyword>(std::move(loc), std::move(names), std::move(member_locs));
}
KeywordPtr make_property_count(SharedLocation loc, std::uint64_t limit, bool is_max) {
  return std::make_unique<PropertyCountKeyword>(std::move(loc), limit, is_max);
}
KeywordPtr make_dependencies(SharedLocation loc, std::vector<Dependency> dependencies) {
  return std::make_unique<DependenciesKeyword>(std::move(loc), std::move(dependencies));
}
KeywordPtr make_property_names(SharedLocation loc, const Node* node, bool is_false) {
  return std::make_unique<PropertyNamesKeyword>(std::move(loc), node, is_false);
}
KeywordPtr make_unevaluated_properties(SharedLocation loc, const Node* node, const Node* owner) {
  return std::make_unique<UnevaluatedPropertiesKeyword>(std::move(loc), node, owner);
}

}  // namespace vt::jsonschema::internal
