/*
 * Decides conservatively whether a schema accepts every instance or rejects every instance, using
 * structural rules over its members. trivially_true and trivially_false recurse into each other
 * through trivial_word and the rules for the combinators. A depth bound and a stack check make
 * either of them answer false when they are reached. When references are followed, a Refs record
 * is shared down the whole walk: the root, the chain of targets under examination, a budget of
 * schemas, a count of forced answers and a cache of verdicts. Without it, an object with a binding
 * member is rejected after one scan.
 */
#include "jcover/triviality.h"

#include <optional>

#include "jcover/internal/text.h"
#include "jcover/type_set.h"
#include "json/decimal.h"
#include "json/pointer.h"
#include "jsonschema/vocabulary.h"
#include "util/flat_table.h"
#include "util/stack.h"

namespace vt::jcover {

namespace {

using internal::kMaxSchemaDepth;
using json::Value;

// Present when references are followed.
struct Refs {
  const Value& root;
  // The caller's set. Each target is inserted before it is judged and erased after, so the set
  // holds only the current chain of references.
  NodeSet& visited;
  std::size_t budget = internal::kMaxReferenceWalk;  // schemas still to be examined
  // Answers forced so far by a reference cycle, the budget or the depth bound. A target judged
  // without any is judged as it would be on its own, so the verdict is kept and reused: shared
  // definitions are then judged once each instead of once per path that reaches them.
  std::size_t cuts = 0;
  util::FlatTable<const Value*, bool> settled = {};
};

// Declared ahead because trivial_word calls trivially_true, trivially_true calls trivial_word, and
// trivially_false calls trivially_true.
bool trivially_true(const Value& schema, Refs* refs, std::size_t depth, bool unbound = false);
bool trivially_false(const Value& schema, std::size_t depth);

// The subschema keywords that pass whenever their subschemas accept everything ("not" whenever
// its schema rejects everything), known by the vocabulary's coverage of the word.
bool trivial_word(const jsonschema::KeywordInfo& word, const Value& value, Refs* refs, std::size_t depth) {
  switch (word.coverage) {
    case jsonschema::Coverage::negation:
      return trivially_false(value, depth + 1);
    case jsonschema::Coverage::items:
      // With references followed, an array form passes only when every item is trivially true, so
      // an empty array passes. A single form must be a boolean or an object.
      if (refs) {
        if (!value.is_array())
          return (value.is_bool() || value.is_object()) && trivially_true(value, refs, depth + 1);
        for (const Value& item : value.as_array()) {
          if (!trivially_true(item, refs, depth + 1)) return false;
        }
        return true;
      }
      // Without references, an array form reaches trivially_true, which answers false for anything
      // that is neither a boolean nor an object. Only a single-schema form can pass here.
      return trivially_true(value, refs, depth + 1);
    case jsonschema::Coverage::additional:
      return trivially_true(value, refs, depth + 1);
    case jsonschema::Coverage::properties:
      if (!value.is_object()) return false;
      // Without references, only an empty object passes. With them, {"a": {}} also passes, because
      // each member's subschema is judged.
      if (!refs) return value.size() == 0;
      for (const auto& [name, member] : value.as_object()) {
        if (!trivially_true(member, refs, depth + 1)) return false;
      }
      return true;
    // Every other coverage can fail for some instance, so it is never trivial.
    default:
      return false;
  }
}

bool trivial_key(std::string_view key, const Value& value, Refs* refs, std::size_t depth) {
  const jsonschema::KeywordInfo* word = jsonschema::find_keyword(key);
  return word != nullptr && trivial_word(*word, value, refs, depth);
}

// Extensions ("x-" and more) annotate, whatever they are called.
bool is_extension(std::string_view key) { return key.size() >= 2 && key.starts_with("x-"); }

// An annotation keyword or a trivial subschema keyword; the word looked up once.
bool harmless_key(std::string_view key, const Value& value, Refs* refs, std::size_t depth) {
  // Checked first, so "x-" keys never reach the vocabulary lookup.
  if (is_extension(key)) return true;
  const jsonschema::KeywordInfo* word = jsonschema::find_keyword(key);
  if (word == nullptr) return false;
  return word->annotation != jsonschema::Annotation::none || trivial_word(*word, value, refs, depth);
}

// Every member but `skip` (when given) is an annotation or a trivial subschema keyword.
bool others_trivial(const Value& object, std::optional<std::string_view> skip, Refs* refs,
                    std::size_t depth) {
  // A non-object, including a boolean schema, is never reported as having trivial members.
  if (!object.is_object()) return false;
  for (const auto& [key, value] : object.as_object()) {
    if (skip && key == *skip) continue;
    if (!harmless_key(key, value, refs, depth)) return false;
  }
  return true;
}

// Callers pass only values already known to be objects; as_array-style access is not guarded here.
bool others_annotations(const Value& object, std::string_view skip,
                        std::optional<std::string_view> skip2 = {}) {
  for (const auto& [key, value] : object.as_object()) {
    if (key == skip || (skip2 && key == *skip2)) continue;
    if (!is_annotation_keyword(key)) return false;
  }
  return true;
}

bool covers_types(const json::Array& members, std::size_t depth) {
  // Only members that are exactly one string "type" plus harmless siblings add their bit, and
  // siblings are judged without following references. Seven such members naming every type OR to
  // 127. Leaving out "integer" gives 123, which fails, because kTypeNumber does not include the
  // integer bit.
  if (members.empty()) return false;
  TypeSet types = 0;
  for (const Value& member : members) {
    const Value* type = member.find("type");
    if (!type || !type->is_string()) continue;
    if (!others_trivial(member, "type", nullptr, depth)) continue;
    types |= type_name_bit(type->as_string());
  }
  return types == kAnyType;
}

bool ref_target_trivially_true(const Value& ref, Refs& refs, std::size_t depth) {
  std::string decoded;
  const auto pointer = internal::ref_pointer_view(ref.as_string(), decoded);
  // A reference that cannot be decoded or resolved in the root is not established as trivial.
  if (!pointer) return false;
  const Value* target = json::resolve_pointer(refs.root, *pointer);
  if (!target) return false;
  // A verdict reached earlier without any forced answer is reused, so a shared definition is
  // judged once.
  if (const bool* known = refs.settled.find(target)) return *known;
  // A target already on the current chain is a cycle. It is counted as a forced answer so that no
  // enclosing verdict gets cached.
  if (refs.visited.contains(target)) {
    ++refs.cuts;
    return false;
  }
  refs.visited.insert(target);
  // If the count of forced answers is unchanged after judging, the result stands on its own and is
  // cached. Erasing the target first returns visited to the state the caller gave.
  std::size_t cuts = refs.cuts;
  bool result = trivially_true(*target, &refs, depth + 1);
  refs.visited.erase(target);
  if (refs.cuts == cuts) refs.settled.try_emplace(target, result);
  return result;
}

// A member that keeps the schema from being trivially true whatever else it holds: a constraint
// that no rule below passes over (neither an annotation nor a subschema keyword that can be
// trivial, nor one of the words the rules below set aside). Most schemas have one, and their
// verdict is then found in one pass over their members.
bool binding(std::string_view key, const jsonschema::KeywordInfo* word) {
  if (is_extension(key)) return false;
  if (word == nullptr) return true;
  if (word->annotation != jsonschema::Annotation::none) return false;
  switch (word->coverage) {
    case jsonschema::Coverage::negation:
    case jsonschema::Coverage::items:
    case jsonschema::Coverage::additional:
    case jsonschema::Coverage::properties:
      return false;
    default:
      break;
  }
  // The combinators and "nullable" have their own rules in trivially_true, so they do not bind by
  // themselves.
  return !(key == "not" || key == "anyOf" || key == "allOf" || key == "oneOf" || key == "nullable");
}

bool has_binding_member(const Value& schema) {
  for (const auto& [key, value] : schema.as_object()) {
    if (!is_extension(key) && binding(key, jsonschema::find_keyword(key))) return true;
  }
  return false;
}

bool trivially_true(const Value& schema, Refs* refs, std::size_t depth, bool unbound) {
  if (schema.is_bool()) return schema.as_bool();
  if (!schema.is_object()) return false;
  // An empty object accepts everything, even beyond the depth bound.
  if (schema.size() == 0) return true;
  if (depth > kMaxSchemaDepth || util::stack_nearly_exhausted()) {
    // Forced answers from the depth bound or the budget are counted, so that no verdict built on
    // them is cached.
    if (refs) ++refs->cuts;
    return false;
  }
  if (refs) {
    if (refs->budget == 0) {
      ++refs->cuts;
      return false;
    }
    --refs->budget;
    const Value* ref = schema.find("$ref");
    // A "$ref" whose siblings are all annotations is judged by its target. Other "$ref" objects go
    // on to the rules below.
    if (ref && ref->is_string() && others_annotations(schema, "$ref"))
      return ref_target_trivially_true(*ref, *refs, depth);
  } else if (!unbound && has_binding_member(schema)) {
    // Following no references, the rules below have nothing else to look at.
    return false;
  }

  // "not": false accepts everything, so the schema is trivial when every other member is harmless.
  if (const Value* n = schema.find("not"); n && n->is_bool() && !n->as_bool()) {
    return others_trivial(schema, "not", refs, depth);
  }
  if (const Value* any = schema.find("anyOf"); any && any->is_array()) {
    bool some = false;
    for (const Value& member : any->as_array()) {
      if (trivially_true(member, refs, depth + 1)) {
        some = true;
        break;
      }
    }
    // Passes with one trivially true member, or with single-type members that together cover all
    // seven types.
    if (some || covers_types(any->as_array(), depth + 1)) return others_trivial(schema, "anyOf", refs, depth);
  }
  if (const Value* all = schema.find("allOf"); all && all->is_array()) {
    // An empty "allOf" leaves every true and passes.
    bool every = true;
    for (const Value& member : all->as_array()) {
      if (!trivially_true(member, refs, depth + 1)) {
        every = false;
        break;
      }
    }
    if (every) return others_trivial(schema, "allOf", refs, depth);
  }
  // Passes only with exactly one trivially true member and every other member trivially false. For
  // example, [true, false, {"enum": []}] gives trues 1 and passes, while [true, {}] gives trues 2
  // and fails.
  if (const Value* one = schema.find("oneOf"); one && one->is_array() && one->size() > 0) {
    std::size_t trues = 0;
    bool others_false = true;
    for (const Value& member : one->as_array()) {
      if (trivially_true(member, refs, depth + 1)) {
        ++trues;
      } else if (!trivially_false(member, depth + 1)) {
        others_false = false;
      }
    }
    if (trues == 1 && others_false) return others_trivial(schema, "oneOf", refs, depth);
  }
  const Value* nullable = schema.find("nullable");
  // "x-nullable" is consulted only when "nullable" is absent. {"nullable": true, "description":
  // "d"} is reported as trivially true.
  if (!nullable) nullable = schema.find("x-nullable");
  if (nullable && nullable->is_bool() && nullable->as_bool() &&
      others_annotations(schema, "nullable", "x-nullable")) {
    return true;
  }
  // The fallback: a schema whose every member is an annotation or a trivial subschema keyword.
  return others_trivial(schema, std::nullopt, refs, depth);
}

// The types a "type" member allows, for the enum/const test; nullopt when it names none usable.
std::optional<TypeSet> declared_types(const Value& schema) {
  const Value* type = schema.find("type");
  if (!type) return std::nullopt;
  if (type->is_string()) {
    // A single unknown name gives bit 0, which is turned into nullopt.
    TypeSet bit = type_name_bit(type->as_string());
    return bit ? std::optional<TypeSet>(bit) : std::nullopt;
  }
  if (!type->is_array()) return std::nullopt;
  TypeSet types = 0;
  for (const Value& name : type->as_array()) {
    // One unusable name, as in ["string", "foo"], drops the whole answer, so the enum and const
    // tests are skipped.
    if (!name.is_string()) return std::nullopt;
    TypeSet bit = type_name_bit(name.as_string());
    if (!bit) return std::nullopt;
    types |= bit;
  }
  return types;
}

bool kind_allowed(const Value& v, TypeSet types) {
  switch (v.type()) {
    case json::Type::null:
      return types & kTypeNull;
    case json::Type::boolean:
      return types & kTypeBoolean;
    case json::Type::number:
      if (types & kTypeNumber) return true;
      // A number meets a bare "integer" only when json::number_text_is_integer accepts its text.
      return (types & kTypeInteger) && json::number_text_is_integer(v.number_text());
    case json::Type::string:
      return types & kTypeString;
    case json::Type::array:
      return types & kTypeArray;
    case json::Type::object:
      return types & kTypeObject;
  }
  return false;
}

bool trivially_false(const Value& schema, std::size_t depth) {
  if (schema.is_bool()) return !schema.as_bool();
  // Never follows references, so only the literal members are examined.
  if (!schema.is_object() || depth > kMaxSchemaDepth || util::stack_nearly_exhausted()) return false;
  if (const Value* n = schema.find("not"); n && trivially_true(*n, nullptr, depth + 1)) {
    return others_trivial(schema, "not", nullptr, depth);
  }
  if (const Value* e = schema.find("enum"); e && e->is_array()) {
    // An empty "enum" rejects everything, whatever else the schema holds.
    if (e->size() == 0) return true;
    if (auto types = declared_types(schema)) {
      bool any_allowed = false;
      for (const Value& member : e->as_array()) {
        if (kind_allowed(member, *types)) {
          any_allowed = true;
          break;
        }
      }
      // With usable type names, an "enum" none of whose members has an allowed kind rejects
      // everything, e.g. {"type": "string", "enum": [1, 2]}.
      if (!any_allowed) return true;
    }
  }
  // A "const" ends the test either way: the schema is false only when the declared types exclude
  // the value's kind.
  if (const Value* c = schema.find("const")) {
    auto types = declared_types(schema);
    return types && !kind_allowed(*c, *types);
  }
  return false;
}

}  // namespace

bool is_annotation_keyword(std::string_view key) {
  if (is_extension(key)) return true;
  const jsonschema::KeywordInfo* word = jsonschema::find_keyword(key);
  return word != nullptr && word->annotation != jsonschema::Annotation::none;
}

bool binds_schema(std::string_view key, const jsonschema::KeywordInfo* word) { return binding(key, word); }
// Exactly the keys that trivially_false examines.
bool may_falsify_schema(std::string_view key) { return key == "not" || key == "enum" || key == "const"; }

bool is_trivially_true(const Value& schema) { return trivially_true(schema, nullptr, 0); }
bool is_trivially_true_unbound(const Value& schema) { return trivially_true(schema, nullptr, 0, true); }
bool is_trivially_false(const Value& schema) { return trivially_false(schema, 0); }

bool is_trivial_subschema_keyword(std::string_view key, const Value& value) {
  return trivial_key(key, value, nullptr, 0);
}

bool covers_all_types(const json::Array& members) { return covers_types(members, 0); }

bool other_keys_trivial(const Value& object, std::string_view skip) {
  return others_trivial(object, skip, nullptr, 0);
}

// visited returns as it was given, because every insertion during the walk is undone.
bool is_trivially_true_following_refs(const Value& schema, const Value& root, NodeSet& visited) {
  Refs refs{root, visited};
  return trivially_true(schema, &refs, 0);
}

bool is_trivial_subschema_keyword_following_refs(std::string_view key, const Value& value, const Value& root,
                                                 NodeSet& visited) {
  Refs refs{root, visited};
  return trivial_key(key, value, &refs, 0);
}

bool other_keys_trivial_following_refs(const Value& object, std::string_view skip, const Value& root,
                                       NodeSet& visited) {
  Refs refs{root, visited};
  return others_trivial(object, skip, &refs, 0);
}

}  // namespace vt::jcover
