/*
 * Collects the XML hints of a body schema, keyed by a slash-joined path of property names, "[]"
 * for items, "*" for additionalProperties and steps like "allOf/0" for combinator members. One
 * Collector walks the schema recursively and carries the path in one string buffer that PathStep
 * guards extend and restore, so each hint is stored under the path being visited. A local "$ref"
 * puts its target in place of the node, at the same path, and the references being followed are
 * kept to cut cycles. Types found in combinator members are merged up into a node that has none of
 * its own.
 */
#include "core/load/xml_hint_reading.h"

#include <charconv>
#include <cstddef>
#include <unordered_set>
#include <utility>

#include "json/pointer.h"
#include "util/stack.h"

namespace vt::core {

namespace {

using json::Value;

// Depth counts nesting and followed references alike. The node count covers every object visited,
// so a definition reached along many paths is walked and counted each time, and kMaxNodes bounds
// that.
constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxNodes = 10000;

// A string gives its one bit, and an array gives the union of its string entries' bits. Other
// entries, other kinds and an absent member give the empty set.
jcover::TypeSet type_member_types(const Value* type) {
  if (type == nullptr) return 0;
  if (type->is_string()) return jcover::type_name_bit(type->as_string());
  if (!type->is_array()) return 0;
  jcover::TypeSet types = 0;
  for (const Value& name : type->as_array()) {
    if (name.is_string()) types |= jcover::type_name_bit(name.as_string());
  }
  return types;
}

// Nullopt when absent or not a string, so a malformed name, prefix or namespace is simply not set.
std::optional<std::string> string_member(const Value& object, std::string_view key) {
  const Value* member = object.find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

// True only for a JSON boolean true; an absent member, false or any other kind reads as false.
bool bool_member(const Value& object, std::string_view key) {
  const Value* member = object.find(key);
  return member != nullptr && member->is_bool() && member->as_bool();
}

// The members a walk reads, found in one pass over the (sorted, unique) members.
struct SchemaMembers {
  const Value* ref = nullptr;
  const Value* type = nullptr;
  const Value* xml = nullptr;
  const Value* properties = nullptr;
  const Value* items = nullptr;
  const Value* additional = nullptr;
  const Value* combinators[3] = {nullptr, nullptr, nullptr};  // allOf, anyOf, oneOf
};

constexpr std::string_view kCombinators[3] = {"allOf", "anyOf", "oneOf"};

SchemaMembers schema_members(const json::Object& members) {
  SchemaMembers found;
  for (const auto& [key, value] : members) {
    // Every key read here is at least three characters long, so shorter keys are skipped before
    // the switch on the first character.
    if (key.size() < 3) continue;
    switch (key[0]) {
      case '$':
        if (key == "$ref") found.ref = &value;
        break;
      case 'a':
        if (key == "allOf") {
          found.combinators[0] = &value;
        } else if (key == "anyOf") {
          found.combinators[1] = &value;
        } else if (key == "additionalProperties") {
          found.additional = &value;
        }
        break;
      case 'i':
        if (key == "items") found.items = &value;
        break;
      case 'o':
        if (key == "oneOf") found.combinators[2] = &value;
        break;
      case 'p':
        if (key == "properties") found.properties = &value;
        break;
      case 't':
        if (key == "type") found.type = &value;
        break;
      case 'x':
        if (key == "xml") found.xml = &value;
        break;
      default:
        break;
    }
  }
  return found;
}

// The hint path being walked, one buffer for the whole walk: a step is appended on the way down
// and cut off on the way back.
class PathStep {
 public:
  // Joins with '/' except at the empty root path: "" then "pet" gives "pet", then "[]" gives
  // "pet/[]". The destructor cuts back to the saved size, so guards must end in reverse order,
  // which scoped locals give.
  PathStep(std::string& path, std::string_view step) : path_(path), size_(path.size()) {
    if (size_ != 0) path_ += '/';
    path_ += step;
  }
  ~PathStep() { path_.resize(size_); }
  PathStep(const PathStep&) = delete;
  PathStep& operator=(const PathStep&) = delete;

 private:
  std::string& path_;
  std::size_t size_;
};

class Collector {
 public:
  explicit Collector(const Value& root) : root_(root) {}

  // Collects `node` under the current path.
  void collect(const Value& node, std::size_t depth) {
    // Non-objects, such as a tuple-style "items" array, contribute nothing. The budget is checked
    // before counting, so a walk reads at most kMaxNodes objects.
    if (!node.is_object() || depth > kMaxDepth || nodes_ >= kMaxNodes || util::stack_nearly_exhausted())
      return;
    ++nodes_;
    const SchemaMembers members = schema_members(node.as_object());
    // A reference hides its sibling members: only the target is read, and under the referencing
    // node's path.
    if (members.ref != nullptr && members.ref->is_string()) {
      follow_reference(members.ref->as_string(), depth);
      return;
    }

    XmlHint hint;
    hint.types = type_member_types(members.type);
    if (members.xml != nullptr && members.xml->is_object()) {
      const Value& xml = *members.xml;
      hint.name = string_member(xml, "name");
      hint.prefix = string_member(xml, "prefix");
      hint.xml_namespace = string_member(xml, "namespace");
      hint.attribute = bool_member(xml, "attribute");
      hint.wrapped = bool_member(xml, "wrapped");
    }
    // Stored only when something was found, with attribute and wrapped counting only when true; a
    // later visit to the same path replaces the earlier hint.
    if (hint.name || hint.prefix || hint.xml_namespace || hint.attribute || hint.wrapped || hint.types != 0) {
      hints_.insert_or_assign(path_, std::move(hint));
    }

    if (members.properties != nullptr && members.properties->is_object()) {
      for (const auto& [key, property] : members.properties->as_object()) {
        PathStep step(path_, key);
        collect(property, depth + 1);
      }
    }
    if (members.items != nullptr) {
      PathStep step(path_, "[]");
      collect(*members.items, depth + 1);
    }
    if (members.additional != nullptr && members.additional->is_object()) {
      PathStep step(path_, "*");
      collect(*members.additional, depth + 1);
    }
    for (std::size_t c = 0; c < 3; ++c) {
      const Value* list = members.combinators[c];
      if (list == nullptr || !list->is_array()) continue;
      jcover::TypeSet merged = 0;
      {
        PathStep keyword(path_, kCombinators[c]);
        const json::Array& elements = list->as_array();
        for (std::size_t i = 0; i < elements.size(); ++i) {
          // Twenty-four characters hold any 64-bit index in decimal; index 2 gives the step "2",
          // so the path ends in "allOf/2".
          char digits[24];
          const auto written = std::to_chars(digits, digits + sizeof digits, i);
          PathStep member(path_, std::string_view(digits, static_cast<std::size_t>(written.ptr - digits)));
          collect(elements[i], depth + 1);
          // Read while the member's step is still on the path, so this finds the hint the member
          // left, including one left by its reference target.
          if (auto found = hints_.find(path_); found != hints_.end()) merged |= found->second.types;
        }
      }
      // A node's own "type" wins, and of the combinators the first that gives types.
      auto own = hints_.find(path_);
      // Once a combinator has set the node's types, later ones stop here, so the first of allOf,
      // anyOf and oneOf whose members give types decides.
      if (own != hints_.end() && own->second.types != 0) continue;
      if (merged == 0) continue;
      if (own == hints_.end()) own = hints_.emplace(path_, XmlHint{}).first;
      own->second.types = merged;
    }
  }

  XmlHints take() { return std::move(hints_); }

 private:
  void follow_reference(const std::string& ref, std::size_t depth) {
    // Only document-local references are followed: "#/definitions/Pet" resolves "/definitions/Pet"
    // against the schema given to build_xml_hints. Anything else, or a pointer that finds nothing,
    // contributes nothing.
    if (ref.empty() || ref.front() != '#') return;
    std::string_view pointer = std::string_view(ref).substr(1);
    if (in_progress_.contains(pointer)) return;
    const Value* target = json::resolve_pointer(root_, pointer);
    if (target == nullptr) return;
    // Erased after the target is walked, so only a cycle is cut; the same definition reached along
    // separate paths is walked again.
    auto entry = in_progress_.emplace(pointer).first;
    collect(*target, depth + 1);
    in_progress_.erase(entry);
  }

  const Value& root_;
  XmlHints hints_;
  std::string path_;
  std::unordered_set<std::string_view> in_progress_;  // views into the schema's "$ref" texts
  std::size_t nodes_ = 0;
};

}  // namespace

XmlHints build_xml_hints(const json::Value& schema) {
  Collector collector(schema);
  // Starts at depth zero with an empty path, so the root's own hint is kept under the empty path.
  collector.collect(schema, 0);
  return collector.take();
}

}  // namespace vt::core
