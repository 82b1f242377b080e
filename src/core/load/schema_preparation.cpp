#include "core/load/schema_preparation.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "jsonschema/vocabulary.h"
#include "util/inline_stack.h"
#include "util/invariant.h"

namespace vt::core {

using json::Value;

// Both walks keep an explicit stack: schemas come from documents of any depth. A node's own
// members are changed before its children are pushed, so no pointer on the stack is moved.
//
// A schema holds the definitions it references shared with the load's other schemas: a walk
// only enters (and so copies) a shared part that has something to change. The look ahead may
// find more than the walk then changes, never less.

namespace {

// Some object of the tree passes `test`. A shared part below the tree's root is asked of
// `checks` (each is looked through once per load, however many parts hold it); without checks it
// is looked through as well.
template <typename Test>
bool any_object(const Value& tree, Test test, SharedPartChecks* checks,
                bool (SharedPartChecks::*nested)(const Value&)) {
  util::InlineStack<const Value*, 32> stack;
  stack.push(&tree);
  while (!stack.empty()) {
    const Value* node = stack.pop();
    if (checks != nullptr && node != &tree && node->is_shared()) {
      if ((checks->*nested)(*node)) return true;
      continue;
    }
    if (node->is_array()) {
      for (const Value& element : node->as_array()) stack.push(&element);
    } else if (node->is_object()) {
      if (test(*node)) return true;
      for (const auto& member : node->as_object()) stack.push(&member.second);
    }
  }
  return false;
}

bool has_xml_object(const Value& tree, SharedPartChecks* checks) {
  return any_object(
      tree, [](const Value& node) { return node.find("xml") != nullptr; }, checks,
      &SharedPartChecks::has_xml_object);
}

bool is_read_only_flagged(const Value& node) {
  const Value* flag = node.find("readOnly");
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

bool has_read_only_flag(const Value& tree, SharedPartChecks* checks) {
  return any_object(tree, is_read_only_flagged, checks, &SharedPartChecks::has_read_only_flag);
}

}  // namespace

// Both walks ask of nearly every shared part they meet, so a part is looked through once for
// both answers: the objects any_object would test, the shared parts below the root asked of the
// checks in turn, stopping once both are found.
SharedPartChecks::Answers SharedPartChecks::look_through(const Value& part) {
  Answers found;
  util::InlineStack<const Value*, 32> stack;
  stack.push(&part);
  while (!stack.empty() && !(found.xml && found.read_only)) {
    const Value* node = stack.pop();
    if (node != &part && node->is_shared()) {
      const Answers nested = answers(*node);
      found.xml = found.xml || nested.xml;
      found.read_only = found.read_only || nested.read_only;
      continue;
    }
    if (node->is_array()) {
      for (const Value& element : node->as_array()) stack.push(&element);
    } else if (node->is_object()) {
      found.xml = found.xml || node->find("xml") != nullptr;
      found.read_only = found.read_only || is_read_only_flagged(*node);
      for (const auto& member : node->as_object()) stack.push(&member.second);
    }
  }
  return found;
}

SharedPartChecks::Answers SharedPartChecks::answers(const Value& part) {
  const Value* key = &part.held();
  if (const Checked* found = checked_.find(key)) {
    const signed char xml = found->xml.load(std::memory_order_relaxed);
    const signed char read_only = found->read_only.load(std::memory_order_relaxed);
    if (xml >= 0 && read_only >= 0) return Answers{xml != 0, read_only != 0};
  }
  // Looked through without the lock: a large part does not hold up the other threads.
  const Answers found = look_through(part);
  std::lock_guard<std::mutex> lock(mutex_);
  Checked* checked = checked_.find(key);
  if (checked == nullptr) checked = checked_.add(key, std::make_unique<Checked>(part));
  checked->xml.store(found.xml ? 1 : 0, std::memory_order_relaxed);
  checked->read_only.store(found.read_only ? 1 : 0, std::memory_order_relaxed);
  return found;
}

bool SharedPartChecks::check(const Value& part, std::atomic<signed char> Checked::*answer,
                             bool (*look)(const Value&, SharedPartChecks*)) {
  if (!part.is_shared()) return look(part, this);
  if (const Checked* found = checked_.find(&part.held())) {
    const signed char known = (found->*answer).load(std::memory_order_relaxed);
    if (known >= 0) return known != 0;
  }
  const Answers found = answers(part);
  return answer == &Checked::xml ? found.xml : found.read_only;
}

bool SharedPartChecks::has_xml_object(const Value& part) {
  return check(part, &Checked::xml, core::has_xml_object);
}

bool SharedPartChecks::has_read_only_flag(const Value& part) {
  return check(part, &Checked::read_only, core::has_read_only_flag);
}

namespace {

// Where a member of a schema object holds subschemas, for the walk that strips "xml" objects.
enum class Holds : std::uint8_t { nothing, schema, list, map, components };

// The words through whose subschemas the walk strips: those of OpenAPI's Schema Object, the
// conditionals, "contains", "patternProperties" and "definitions", under either draft. The
// subschemas of the vocabulary's other words ("$defs", "prefixItems", "dependentSchemas",
// "propertyNames", "unevaluatedItems", ...) keep their "xml" objects, as they always have: the
// schema a validator keeps is printed in the reports. Where each word holds its subschemas is the
// vocabulary's to say.
constexpr std::string_view kStrippedWords[] = {"if",
                                               "not",
                                               "then",
                                               "else",
                                               "items",
                                               "allOf",
                                               "anyOf",
                                               "oneOf",
                                               "contains",
                                               "properties",
                                               "definitions",
                                               "patternProperties",
                                               "additionalProperties"};
// How many members of one object held_by names at most: the words and "components".
constexpr std::size_t kHoldingKeys = std::size(kStrippedWords) + 1;

// Each vocabulary row's answer, by row.
const std::vector<Holds>& holds_by_row() {
  static const std::vector<Holds> rows = [] {
    const std::span<const jsonschema::KeywordInfo> vocabulary = jsonschema::keyword_vocabulary();
    std::vector<Holds> holds(vocabulary.size(), Holds::nothing);
    for (const std::string_view name : kStrippedWords) {
      const jsonschema::KeywordInfo* word = jsonschema::find_keyword(name);
      if (word == nullptr)
        invariant_failed(std::string("The xml walk follows a word the vocabulary lacks: ").append(name));
      Holds& held = holds[static_cast<std::size_t>(word - vocabulary.data())];
      switch (word->shape) {
        case jsonschema::ValueShape::schema:
        case jsonschema::ValueShape::items:  // an array of them is walked element by element
          held = Holds::schema;
          break;
        case jsonschema::ValueShape::schema_list:
          held = Holds::list;
          break;
        case jsonschema::ValueShape::schema_map:
          held = Holds::map;
          break;
        case jsonschema::ValueShape::plain:
        case jsonschema::ValueShape::dependency_map:
          invariant_failed(std::string("The xml walk follows a word without subschemas: ").append(name));
      }
    }
    return holds;
  }();
  return rows;
}

Holds held_by(std::string_view key) {
  if (key == "components") return Holds::components;
  const jsonschema::KeywordInfo* word = jsonschema::find_keyword(key);
  if (word == nullptr) return Holds::nothing;
  return holds_by_row()[static_cast<std::size_t>(word - jsonschema::keyword_vocabulary().data())];
}

}  // namespace

void strip_xml_objects(Value& schema, SharedPartChecks* checks) {
  // A schema held whole in one block is copied out by its first change: looked through first.
  if (schema.is_block_root() && !has_xml_object(schema, checks)) return;
  util::InlineStack<Value*, 32> stack;
  auto has_xml = [checks](const Value& part) {
    return checks != nullptr ? checks->has_xml_object(part) : has_xml_object(part, nullptr);
  };
  // Reached for changing only where a shared part has something to strip.
  auto push = [&stack, &has_xml](Value& child) {
    if (!child.is_shared() || has_xml(child)) stack.push(&child);
  };
  // The member to descend into, or null: a shared one only where it has something to strip.
  auto member = [&has_xml](Value& node, std::string_view key) -> Value* {
    const Value* found = std::as_const(node).find(key);
    if (found == nullptr || (found->is_shared() && !has_xml(*found))) return nullptr;
    return node.find(key);
  };
  auto push_member_values = [&push](Value* map) {
    if (map == nullptr || !map->is_object()) return;
    for (auto& entry : map->as_object()) push(entry.second);
  };
  // The members of one object to descend into, by position, found looking through it once: at
  // most one per key held_by names, as an object's keys are unique.
  std::array<std::pair<std::size_t, Holds>, kHoldingKeys> descend;
  std::size_t descending = 0;
  push(schema);
  while (!stack.empty()) {
    Value* node = stack.pop();
    if (node->is_array()) {
      for (Value& element : node->as_array()) push(element);
      continue;
    }
    if (!node->is_object()) continue;
    node->erase("xml");
    descending = 0;
    const json::Object& members = std::as_const(*node).as_object();
    for (std::size_t i = 0; i < members.size(); ++i) {
      const Holds holds = held_by(members[i].first);
      if (holds == Holds::nothing) continue;
      const Value& child = members[i].second;
      if (child.is_shared() && !has_xml(child)) continue;
      if (descending == descend.size()) invariant_failed("An object holds each key once");
      descend[descending++] = {i, holds};
    }
    if (descending == 0) continue;
    // Changed from here on: a shared node gets its own copy once, as it would for one member.
    json::Object& owned = node->as_object();
    for (std::size_t d = 0; d < descending; ++d) {
      const auto [at, holds] = descend[d];
      Value& child = owned[at].second;
      switch (holds) {
        case Holds::schema:
          stack.push(&child);
          break;
        case Holds::list:
          if (child.is_array()) {
            for (Value& element : child.as_array()) push(element);
          }
          break;
        case Holds::map:
          push_member_values(&child);
          break;
        case Holds::components:
          if (child.is_object()) push_member_values(member(child, "schemas"));
          break;
        case Holds::nothing:
          break;
      }
    }
  }
}

namespace {

bool is_read_only(const Value& property) {
  if (!property.is_object()) return false;
  const Value* flag = property.find("readOnly");
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

bool has_read_only_flag_in_properties(const Value& node) {
  const Value* properties = node.find("properties");
  if (properties == nullptr || !properties->is_object()) return false;
  for (const auto& member : properties->as_object()) {
    if (is_read_only(member.second)) return true;
  }
  return false;
}

void drop_read_only_properties(Value& node) {
  Value* properties = node.find("properties");
  if (properties == nullptr || !properties->is_object()) return;
  json::Object& members = properties->as_object();
  std::vector<std::string> dropped;
  for (const auto& member : members) {
    if (is_read_only(member.second)) dropped.push_back(member.first);
  }
  if (dropped.empty()) return;
  std::sort(dropped.begin(), dropped.end());
  members.erase(std::remove_if(members.begin(), members.end(),
                               [](const json::Member& member) { return is_read_only(member.second); }),
                members.end());
  Value* required = node.find("required");
  if (required == nullptr || !required->is_array()) return;
  json::Array& names = required->as_array();
  if (names.empty()) return;
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&dropped](const Value& name) {
                               return name.is_string() &&
                                      std::binary_search(dropped.begin(), dropped.end(), name.as_string());
                             }),
              names.end());
  // A list emptied here goes altogether: draft 4's meta-schema refuses an empty "required", and
  // an object whose required properties were all read-only would otherwise get no validator.
  if (names.empty()) node.erase("required");
}

}  // namespace

void strip_read_only_properties(Value& schema, SharedPartChecks* checks) {
  if (schema.is_block_root() && !has_read_only_flag(schema, checks)) return;
  util::InlineStack<Value*, 32> stack;
  auto push = [&stack, checks](Value& child) {
    if (!child.is_shared() ||
        (checks != nullptr ? checks->has_read_only_flag(child) : has_read_only_flag(child, nullptr))) {
      stack.push(&child);
    }
  };
  push(schema);
  while (!stack.empty()) {
    Value* node = stack.pop();
    if (node->is_array()) {
      for (Value& element : node->as_array()) push(element);
    } else if (node->is_object()) {
      if (has_read_only_flag_in_properties(*node)) drop_read_only_properties(*node);
      for (auto& member : node->as_object()) push(member.second);
    }
  }
}

}  // namespace vt::core
