#include "jcover/keyword_walk.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

#include "jcover/internal/text.h"
#include "jcover/pattern_analysis.h"
#include "jcover/type_set.h"
#include "jcover/valid_only_propagation.h"
#include "json/pointer.h"
#include "jsonschema/vocabulary.h"
#include "util/flat_table.h"
#include "util/thread_scratch.h"

namespace vt::jcover {

namespace {

using json::Value;
using jsonschema::Coverage;

// One step of the walk. Steps run in the order a recursive walk would take them: a node's steps
// are pushed in reverse, so a subschema walk finishes before its parent's next step.
// A pointer held by the entries, with its hashes and its number of "/": a member's are its
// holder's and one more segment (a "/" inside a key is escaped), so no pointer is hashed or
// counted through.
using HeldPointer = KeywordEntries::HeldText;

struct Step {
  enum class Op : std::uint8_t { walk, walk_target, insert };
  Op op = Op::insert;
  EntryKind kind = EntryKind::keyword;
  Polarity polarity = Polarity::both;
  const Value* value = nullptr;
  HeldPointer pointer;
};

constexpr std::size_t kKeptRoom = 4096;
constexpr std::size_t kKeptTargets = 256;  // slots of the verdicts by target

// The step stack and tables of a walk, kept by the thread (emptied) for its next one: a load
// walks many small schemas one after another.
struct StepRoom {
  std::vector<Step> stack;
  util::FlatTable<const Value*, Polarity> target_polarity;
  NodeSet chain;

  void give_back() {
    util::empty_keeping_room(stack, kKeptRoom);
    target_polarity.clear(kKeptTargets);
    chain.clear();
  }
};

class Walker {
 public:
  Walker(const Value& root, jsonschema::Draft draft, NodeSet& visited, KeywordEntries& entries,
         SharedReferences* shared = nullptr, ReferencePolarities* polarities = nullptr)
      : root_(root),
        draft_(draft),
        visited_(visited),
        entries_(entries),
        shared_(shared),
        polarities_(polarities) {}
  Walker(const Walker&) = delete;
  Walker& operator=(const Walker&) = delete;

  std::optional<Error> run(const Value& node, std::string_view prefix) {
    // Enough for the nesting of most schemas, taken in one go.
    stack_.clear();
    stack_.reserve(kFirstRoom);
    stack_.push_back(
        Step{Step::Op::walk, EntryKind::keyword, Polarity::both, &node, entries_.hold_text(prefix)});
    while (!stack_.empty()) {
      Step step = std::move(stack_.back());
      stack_.pop_back();
      switch (step.op) {
        case Step::Op::insert:
          insert_held(step.pointer, step.kind, step.polarity);
          break;
        case Step::Op::walk_target:
          if (!visited_.insert(step.value).second) break;
          [[fallthrough]];
        case Step::Op::walk:
          if (auto error = expand(*step.value, step.pointer)) return error;
          break;
      }
    }
    return std::nullopt;
  }

 private:
  // The pointers of the walk are held by the entries, where those that become entries stay.
  void insert_held(const HeldPointer& pointer, EntryKind kind, Polarity polarity) {
    KeywordEntry entry;
    entry.kind = kind;
    entry.polarity = static_cast<std::uint8_t>(polarity);
    entries_.try_emplace_held(pointer, entry);
  }
  // A node's steps before its first walk would run next, one after another: they are taken at
  // once (most nodes walk nothing below them).
  void insert_step(const HeldPointer& pointer, EntryKind kind, Polarity p) {
    if (!walking_) {
      insert_held(pointer, kind, p);
      return;
    }
    stack_.push_back(Step{Step::Op::insert, kind, p, nullptr, pointer});
  }
  void walk(const Value& v, const HeldPointer& pointer) {
    walking_ = true;
    stack_.push_back(Step{Step::Op::walk, EntryKind::keyword, Polarity::both, &v, pointer});
  }
  void keyword(const HeldPointer& pointer, Polarity p) { insert_step(pointer, EntryKind::keyword, p); }
  void alternative(const HeldPointer& pointer, Polarity p) {
    insert_step(pointer, EntryKind::alternative, p);
  }

  HeldPointer joined(const HeldPointer& prefix, std::string_view key) {
    return entries_.hold_joined(prefix, key);
  }
  HeldPointer index_pointer(const HeldPointer& prefix, std::size_t i) {
    return entries_.hold_joined(prefix, i);
  }

  std::optional<Error> expand(const Value& node, const HeldPointer& prefix) {
    // The node's steps go on the stack in walk order, then turn around: the first runs first.
    const std::size_t start = stack_.size();
    walking_ = false;
    bool binding = false;
    bool may_falsify = false;
    bool looked_through = false;  // every member of the object was met
    if (node.is_object() && node.size() > 0) {
      const Value* ref = draft_ == jsonschema::Draft::draft4 ? node.find("$ref") : nullptr;
      if (ref) {
        if (auto error = member("$ref", jsonschema::find_keyword("$ref"), *ref, prefix)) return error;
      } else {
        looked_through = true;
        for (const auto& [key, value] : node.as_object()) {
          const jsonschema::KeywordInfo* word = jsonschema::find_keyword(key);
          binding = binding || binds_schema(key, word);
          may_falsify = may_falsify || may_falsify_schema(key);
          if (auto error = member(key, word, value, prefix)) return error;
        }
      }
    }
    // A binding member keeps a node from being trivially true; a node whose members were all met
    // and none binds is not asked for one again.
    const bool trivially_true =
        !binding && (looked_through ? is_trivially_true_unbound(node) : is_trivially_true(node));
    // Most nodes hold a constraint that settles both questions (see binds_schema); an object
    // without a member that may falsify it is never trivially false.
    Polarity own = binding && !may_falsify          ? Polarity::both
                   : trivially_true                 ? Polarity::valid_only
                   : looked_through && !may_falsify ? Polarity::both
                   : is_trivially_false(node)       ? Polarity::invalid_only
                                                    : Polarity::both;
    insert_step(prefix, EntryKind::schema_node, own);
    std::reverse(stack_.begin() + static_cast<std::ptrdiff_t>(start), stack_.end());
    return std::nullopt;
  }

  // What a member gets is what the vocabulary says its word's coverage is; any other word
  // ("title", "$defs", "x-..." and every unknown one) produces nothing and is not walked.
  std::optional<Error> member(std::string_view key, const jsonschema::KeywordInfo* word, const Value& v,
                              const HeldPointer& prefix) {
    if (word == nullptr || word->coverage == Coverage::none) return std::nullopt;
    const HeldPointer p = joined(prefix, key);
    switch (word->coverage) {
      case Coverage::none:
        break;
      case Coverage::reference:
        return reference(v, p);
      case Coverage::alternatives:
      case Coverage::name_list:
        alternatives(key, v, p, word->coverage == Coverage::name_list);
        break;
      case Coverage::counted:
        keyword(p, Polarity::both);
        break;
      case Coverage::valid_only_at_zero: {
        bool zero = v.is_number() && internal::is_unsigned_zero_text(v.number_text());
        keyword(p, zero ? Polarity::valid_only : Polarity::both);
        break;
      }
      case Coverage::valid_only_when_false:
        keyword(p, v.is_bool() && !v.as_bool() ? Polarity::valid_only : Polarity::both);
        break;
      case Coverage::valid_only_when_true:
        keyword(p, v.is_bool() && v.as_bool() ? Polarity::valid_only : Polarity::both);
        break;
      case Coverage::format: {
        bool any_string = v.is_string() && (v.as_string() == "byte" || v.as_string() == "binary");
        keyword(p, any_string ? Polarity::valid_only : Polarity::both);
        break;
      }
      case Coverage::pattern: {
        Polarity polarity = Polarity::both;
        if (v.is_string()) {
          const PatternVerdict verdict = pattern_verdict(v.as_string());
          if (verdict == PatternVerdict::matches_all) {
            polarity = Polarity::valid_only;
          } else if (verdict == PatternVerdict::matches_none) {
            polarity = Polarity::invalid_only;
          }
        }
        keyword(p, polarity);
        break;
      }
      case Coverage::negation:
        if ((v.is_bool() && v.as_bool()) || (v.is_object() && v.size() == 0)) {
          keyword(p, Polarity::invalid_only);
        } else {
          walk(v, p);
        }
        break;
      case Coverage::subschema:
        walk(v, p);
        break;
      case Coverage::items:
      case Coverage::prefix_items:
        if (v.is_array()) {
          for (std::size_t i = 0; i < v.size(); ++i) walk(v.as_array()[i], index_pointer(p, i));
          keyword(p, Polarity::both);
        } else if (word->coverage == Coverage::items) {
          walk(v, p);
        } else {
          keyword(p, Polarity::both);
        }
        break;
      case Coverage::combinator:
        combinator(key, v, p);
        break;
      case Coverage::properties:
        properties(v, p);
        break;
      case Coverage::additional:
        if (is_trivially_true(v)) {
          // An object of annotations becomes a trivially-true node; the keyword entry offered
          // after it at the same pointer is then dropped.
          if (v.is_object() && v.size() > 0) walk(v, p);
          keyword(p, Polarity::valid_only);
        } else {
          walk(v, p);
        }
        break;
      case Coverage::dependencies:
        dependencies(v, p);
        break;
      case Coverage::example:
        insert_step(p, EntryKind::example, Polarity::both);
        break;
    }
    return std::nullopt;
  }

  // The members of "enum" and "type" are alternatives that can only be matched; the names of
  // "required" can be present or missing.
  void alternatives(std::string_view key, const Value& v, const HeldPointer& p, bool names) {
    if (!v.is_array()) {
      keyword(p, Polarity::both);
      return;
    }
    Polarity member_polarity = names ? Polarity::both : Polarity::valid_only;
    TypeSet types = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
      alternative(index_pointer(p, i), member_polarity);
      const Value& item = v.as_array()[i];
      if (item.is_string()) types |= type_name_bit(item.as_string());
    }
    keyword(p, key == "type" && types == kAnyType ? Polarity::valid_only : Polarity::both);
  }

  void properties(const Value& v, const HeldPointer& p) {
    if (!v.is_object()) {
      keyword(p, Polarity::both);
      return;
    }
    bool all_true = true;
    for (const auto& [name, schema] : v.as_object()) {
      walk(schema, joined(p, name));
      if (all_true && !is_trivially_true(schema)) all_true = false;
    }
    keyword(p, all_true ? Polarity::valid_only : Polarity::both);
  }

  void dependencies(const Value& v, const HeldPointer& p) {
    if (v.is_object()) {
      for (const auto& [name, dependency] : v.as_object()) {
        const HeldPointer q = joined(p, name);
        if (dependency.is_array()) {
          for (std::size_t i = 0; i < dependency.size(); ++i)
            alternative(index_pointer(q, i), Polarity::both);
          alternative(q, Polarity::both);
        } else {
          walk(dependency, q);
        }
      }
    }
    keyword(p, Polarity::both);
  }

  void combinator(std::string_view key, const Value& v, const HeldPointer& p) {
    if (!v.is_array()) {
      keyword(p, Polarity::both);
      return;
    }
    const json::Array& members = v.as_array();
    for (std::size_t i = 0; i < members.size(); ++i) walk(members[i], index_pointer(p, i));
    Polarity polarity = Polarity::both;
    if (key == "allOf") {
      bool all_true =
          std::all_of(members.begin(), members.end(), [](const Value& m) { return is_trivially_true(m); });
      if (all_true || members.size() == 1) polarity = Polarity::valid_only;
    } else if (key == "anyOf") {
      bool some_true =
          std::any_of(members.begin(), members.end(), [](const Value& m) { return is_trivially_true(m); });
      if (some_true || covers_all_types(members)) polarity = Polarity::valid_only;
    }
    keyword(p, polarity);
  }

  std::optional<Error> reference(const Value& v, const HeldPointer& p) {
    if (!v.is_string()) {
      keyword(p, Polarity::both);
      return std::nullopt;
    }
    std::string decoded;
    const auto target_pointer = internal::ref_pointer_view(v.as_string(), decoded);
    if (!target_pointer) return Error{"Invalid percent encoding"};
    const Value* target = json::resolve_pointer(root_, *target_pointer);
    if (!target) return Error{"Failed to resolve " + std::string(*target_pointer)};
    // The verdict depends on the target alone; many references share a few targets.
    auto [known, fresh] = target_polarity_.try_emplace(target, Polarity::both);
    if (fresh) {
      // A member that binds, other than a reference, settles the first question without
      // following anything.
      bool bound = false;
      if (target->is_object()) {
        for (const auto& [key, member] : target->as_object()) {
          if (key != "$ref" && binds_schema(key, jsonschema::find_keyword(key))) {
            bound = true;
            break;
          }
        }
      }
      // Where it follows references, the verdict on a target the load's schemas share is kept
      // for the load.
      const bool load_wide = !bound && polarities_ != nullptr && target->is_shared();
      if (const Polarity* kept = load_wide ? polarities_->find(*target) : nullptr) {
        *known = *kept;
      } else {
        chain_.clear();
        if (!bound) chain_.insert(target);
        *known = !bound && is_trivially_true_following_refs(*target, root_, chain_) ? Polarity::valid_only
                 : is_trivially_false(*target)                                      ? Polarity::invalid_only
                                                                                    : Polarity::both;
        if (load_wide) polarities_->keep(*target, *known);
      }
    }
    Polarity polarity = *known;
    if (shared_ != nullptr && target->is_shared()) {
      // Walked on its own, once for every schema holding it.
      auto [at, fresh] = shared_->seen.try_emplace(target, shared_->targets.size());
      if (fresh) {
        const bool own_text = target_pointer->data() != decoded.data();
        shared_->targets.push_back(
            SharedTarget{target, own_text ? *target_pointer : entries_.hold(*target_pointer)});
      } else if (shared_->targets[*at].pointer != *target_pointer) {
        shared_->two_pointers = true;
      }
      keyword(p, polarity);
      return std::nullopt;
    }
    if (shared_ != nullptr) shared_->followed_unshared = true;
    walking_ = true;
    stack_.push_back(Step{Step::Op::walk_target, EntryKind::keyword, Polarity::both, target,
                          entries_.hold_text(*target_pointer)});
    keyword(p, polarity);
    return std::nullopt;
  }

  static constexpr std::size_t kFirstRoom = 32;

  const Value& root_;
  jsonschema::Draft draft_;
  NodeSet& visited_;
  KeywordEntries& entries_;
  SharedReferences* shared_;
  ReferencePolarities* polarities_;
  util::ThreadScratch<StepRoom> room_;  // the thread's, or (in a walk within another) one of its own
  std::vector<Step>& stack_ = room_->stack;
  bool walking_ = false;  // the node being expanded has put a walk on the stack
  util::FlatTable<const Value*, Polarity>& target_polarity_ = room_->target_polarity;
  NodeSet& chain_ = room_->chain;  // the targets followed while a reference's verdict is found
};

}  // namespace

std::optional<Error> build_keyword_map(const Value& root, const Value& node, jsonschema::Draft draft,
                                       NodeSet& visited, std::string prefix, KeywordEntries& entries) {
  return Walker(root, draft, visited, entries).run(node, prefix);
}

std::optional<Error> build_own_keyword_entries(const Value& root, jsonschema::Draft draft,
                                               KeywordEntries& entries, SharedReferences& shared,
                                               ReferencePolarities* polarities) {
  NodeSet visited;
  return Walker(root, draft, visited, entries, &shared, polarities).run(root, std::string_view());
}

std::optional<Error> build_part_keyword_entries(const Value& root, const Value& part,
                                                std::string_view pointer, jsonschema::Draft draft,
                                                KeywordEntries& entries, SharedReferences& shared,
                                                ReferencePolarities* polarities) {
  NodeSet visited;
  return Walker(root, draft, visited, entries, &shared, polarities).run(part, pointer);
}

std::optional<Error> fill_keyword_map(const Value& schema, jsonschema::Draft draft, KeywordEntries& entries) {
  NodeSet visited;
  if (auto error = build_keyword_map(schema, schema, draft, visited, std::string(), entries)) return error;
  propagate_valid_only(entries);
  return std::nullopt;
}

}  // namespace vt::jcover
