#include "jcover/keyword_walk.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "jcover/internal/text.h"
#include "jcover/pattern_analysis.h"
#include "jcover/type_set.h"
#include "json/pointer.h"
#include "jsonschema/vocabulary.h"

namespace vt::jcover {

namespace {

using json::Value;
using jsonschema::Coverage;

// One step of the walk. Steps run in the order a recursive walk would take them: a node's steps
// are pushed in reverse, so a subschema walk finishes before its parent's next step.
struct Step {
  enum class Op : std::uint8_t { walk, walk_target, insert };
  Op op = Op::insert;
  const Value* value = nullptr;
  std::string pointer;
  EntryKind kind = EntryKind::keyword;
  Polarity polarity = Polarity::both;
};

class Walker {
 public:
  Walker(const Value& root, jsonschema::Draft draft, NodeSet& visited, KeywordEntries& entries)
      : root_(root), draft_(draft), visited_(visited), entries_(entries) {}

  std::optional<Error> run(const Value& node, std::string prefix) {
    stack_.push_back(Step{Step::Op::walk, &node, std::move(prefix)});
    while (!stack_.empty()) {
      Step step = std::move(stack_.back());
      stack_.pop_back();
      switch (step.op) {
        case Step::Op::insert:
          insert_keyword_entry(entries_, std::move(step.pointer), step.kind, step.polarity);
          break;
        case Step::Op::walk_target:
          if (!visited_.insert(step.value).second) break;
          [[fallthrough]];
        case Step::Op::walk:
          if (auto error = expand(*step.value, std::move(step.pointer))) return error;
          break;
      }
    }
    return std::nullopt;
  }

 private:
  void walk(const Value& v, std::string pointer) { steps_.push_back(Step{Step::Op::walk, &v, std::move(pointer)}); }
  void keyword(std::string pointer, Polarity p) {
    steps_.push_back(Step{Step::Op::insert, nullptr, std::move(pointer), EntryKind::keyword, p});
  }
  void alternative(std::string pointer, Polarity p) {
    steps_.push_back(Step{Step::Op::insert, nullptr, std::move(pointer), EntryKind::alternative, p});
  }

  static std::string index_pointer(std::string_view prefix, std::size_t i) {
    std::string out(prefix);
    json::append_pointer_segment(out, i);
    return out;
  }

  std::optional<Error> expand(const Value& node, std::string prefix) {
    steps_.clear();
    if (node.is_object() && node.size() > 0) {
      const Value* ref = draft_ == jsonschema::Draft::draft4 ? node.find("$ref") : nullptr;
      if (ref) {
        if (auto error = member("$ref", *ref, prefix)) return error;
      } else {
        for (const auto& [key, value] : node.as_object()) {
          if (auto error = member(key, value, prefix)) return error;
        }
      }
    }
    Polarity own = is_trivially_true(node)    ? Polarity::valid_only
                   : is_trivially_false(node) ? Polarity::invalid_only
                                              : Polarity::both;
    steps_.push_back(Step{Step::Op::insert, nullptr, std::move(prefix), EntryKind::schema_node, own});
    std::size_t start = stack_.size();
    std::move(steps_.begin(), steps_.end(), std::back_inserter(stack_));
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(start), stack_.end());
    return std::nullopt;
  }

  // What a member gets is what the vocabulary says its word's coverage is; any other word
  // ("title", "$defs", "x-..." and every unknown one) produces nothing and is not walked.
  std::optional<Error> member(std::string_view key, const Value& v, std::string_view prefix) {
    const jsonschema::KeywordInfo* word = jsonschema::find_keyword(key);
    if (word == nullptr || word->coverage == Coverage::none) return std::nullopt;
    std::string p = join_pointer(prefix, key);
    switch (word->coverage) {
      case Coverage::none:
        break;
      case Coverage::reference:
        return reference(v, std::move(p));
      case Coverage::alternatives:
      case Coverage::name_list:
        alternatives(key, v, std::move(p), word->coverage == Coverage::name_list);
        break;
      case Coverage::counted:
        keyword(std::move(p), Polarity::both);
        break;
      case Coverage::valid_only_at_zero: {
        bool zero = v.is_number() && internal::is_unsigned_zero_text(v.number_text());
        keyword(std::move(p), zero ? Polarity::valid_only : Polarity::both);
        break;
      }
      case Coverage::valid_only_when_false:
        keyword(std::move(p), v.is_bool() && !v.as_bool() ? Polarity::valid_only : Polarity::both);
        break;
      case Coverage::valid_only_when_true:
        keyword(std::move(p), v.is_bool() && v.as_bool() ? Polarity::valid_only : Polarity::both);
        break;
      case Coverage::format: {
        bool any_string = v.is_string() && (v.as_string() == "byte" || v.as_string() == "binary");
        keyword(std::move(p), any_string ? Polarity::valid_only : Polarity::both);
        break;
      }
      case Coverage::pattern: {
        Polarity polarity = Polarity::both;
        if (v.is_string()) {
          if (pattern_is_trivial(v.as_string())) {
            polarity = Polarity::valid_only;
          } else if (pattern_never_matches(v.as_string())) {
            polarity = Polarity::invalid_only;
          }
        }
        keyword(std::move(p), polarity);
        break;
      }
      case Coverage::negation:
        if ((v.is_bool() && v.as_bool()) || (v.is_object() && v.size() == 0)) {
          keyword(std::move(p), Polarity::invalid_only);
        } else {
          walk(v, std::move(p));
        }
        break;
      case Coverage::subschema:
        walk(v, std::move(p));
        break;
      case Coverage::items:
      case Coverage::prefix_items:
        if (v.is_array()) {
          for (std::size_t i = 0; i < v.size(); ++i) walk(v.as_array()[i], index_pointer(p, i));
          keyword(std::move(p), Polarity::both);
        } else if (word->coverage == Coverage::items) {
          walk(v, std::move(p));
        } else {
          keyword(std::move(p), Polarity::both);
        }
        break;
      case Coverage::combinator:
        combinator(key, v, std::move(p));
        break;
      case Coverage::properties:
        properties(v, std::move(p));
        break;
      case Coverage::additional:
        if (is_trivially_true(v)) {
          // An object of annotations becomes a trivially-true node; the keyword entry offered
          // after it at the same pointer is then dropped.
          if (v.is_object() && v.size() > 0) walk(v, p);
          keyword(std::move(p), Polarity::valid_only);
        } else {
          walk(v, std::move(p));
        }
        break;
      case Coverage::dependencies:
        dependencies(v, std::move(p));
        break;
      case Coverage::example:
        steps_.push_back(Step{Step::Op::insert, nullptr, std::move(p), EntryKind::example, Polarity::both});
        break;
    }
    return std::nullopt;
  }

  // The members of "enum" and "type" are alternatives that can only be matched; the names of
  // "required" can be present or missing.
  void alternatives(std::string_view key, const Value& v, std::string p, bool names) {
    if (!v.is_array()) {
      keyword(std::move(p), Polarity::both);
      return;
    }
    Polarity member_polarity = names ? Polarity::both : Polarity::valid_only;
    TypeSet types = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      alternative(index_pointer(p, i), member_polarity);
      const Value& item = v.as_array()[i];
      if (item.is_string()) types |= type_name_bit(item.as_string());
    }
    keyword(std::move(p), key == "type" && types == kAnyType ? Polarity::valid_only : Polarity::both);
  }

  void properties(const Value& v, std::string p) {
    if (!v.is_object()) {
      keyword(std::move(p), Polarity::both);
      return;
    }
    bool all_true = true;
    for (const auto& [name, schema] : v.as_object()) {
      walk(schema, join_pointer(p, name));
      if (all_true && !is_trivially_true(schema)) all_true = false;
    }
    keyword(std::move(p), all_true ? Polarity::valid_only : Polarity::both);
  }

  void dependencies(const Value& v, std::string p) {
    if (v.is_object()) {
      for (const auto& [name, dependency] : v.as_object()) {
        std::string q = join_pointer(p, name);
        if (dependency.is_array()) {
          for (std::size_t i = 0; i < dependency.size(); ++i) alternative(index_pointer(q, i), Polarity::both);
          alternative(std::move(q), Polarity::both);
        } else {
          walk(dependency, std::move(q));
        }
      }
    }
    keyword(std::move(p), Polarity::both);
  }

  void combinator(std::string_view key, const Value& v, std::string p) {
    if (!v.is_array()) {
      keyword(std::move(p), Polarity::both);
      return;
    }
    const json::Array& members = v.as_array();
    for (std::size_t i = 0; i < members.size(); ++i) walk(members[i], index_pointer(p, i));
    Polarity polarity = Polarity::both;
    if (key == "allOf") {
      bool all_true = std::all_of(members.begin(), members.end(), [](const Value& m) { return is_trivially_true(m); });
      if (all_true || members.size() == 1) polarity = Polarity::valid_only;
    } else if (key == "anyOf") {
      bool some_true = std::any_of(members.begin(), members.end(), [](const Value& m) { return is_trivially_true(m); });
      if (some_true || covers_all_types(members)) polarity = Polarity::valid_only;
    }
    keyword(std::move(p), polarity);
  }

  std::optional<Error> reference(const Value& v, std::string p) {
    if (!v.is_string()) {
      keyword(std::move(p), Polarity::both);
      return std::nullopt;
    }
    auto target_pointer = internal::decode_ref_pointer(v.as_string());
    if (!target_pointer) return Error{"Invalid percent encoding"};
    const Value* target = json::resolve_pointer(root_, *target_pointer);
    if (!target) return Error{"Failed to resolve " + *target_pointer};
    // The verdict depends on the target alone; many references share a few targets.
    auto [known, fresh] = target_polarity_.try_emplace(target, Polarity::both);
    if (fresh) {
      NodeSet chain{target};
      known->second = is_trivially_true_following_refs(*target, root_, chain) ? Polarity::valid_only
                      : is_trivially_false(*target)                            ? Polarity::invalid_only
                                                                               : Polarity::both;
    }
    Polarity polarity = known->second;
    steps_.push_back(Step{Step::Op::walk_target, target, std::move(*target_pointer)});
    keyword(std::move(p), polarity);
    return std::nullopt;
  }

  const Value& root_;
  jsonschema::Draft draft_;
  NodeSet& visited_;
  KeywordEntries& entries_;
  std::vector<Step> stack_;
  std::vector<Step> steps_;  // the steps of the node being expanded, in walk order
  std::unordered_map<const Value*, Polarity> target_polarity_;
};

}  // namespace

std::optional<Error> build_keyword_map(const Value& root, const Value& node, jsonschema::Draft draft,
                                       NodeSet& visited, std::string prefix, KeywordEntries& entries) {
  return Walker(root, draft, visited, entries).run(node, std::move(prefix));
}

std::optional<Error> fill_keyword_map(const Value& schema, jsonschema::Draft draft, KeywordEntries& entries) {
  NodeSet visited;
  if (auto error = build_keyword_map(schema, schema, draft, visited, std::string(), entries)) return error;
  propagate_valid_only(entries);
  return std::nullopt;
}

}  // namespace vt::jcover
