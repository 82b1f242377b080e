#include "core/load/xml_hint_reading.h"

#include <array>
#include <cstddef>
#include <unordered_set>
#include <utility>

#include "json/pointer.h"
#include "util/stack.h"

namespace vt::core {

namespace {

using json::Value;

constexpr std::size_t kMaxDepth = 256;
constexpr std::size_t kMaxNodes = 10000;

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

std::optional<std::string> string_member(const Value& object, std::string_view key) {
  const Value* member = object.find(key);
  if (member == nullptr || !member->is_string()) return std::nullopt;
  return member->as_string();
}

bool bool_member(const Value& object, std::string_view key) {
  const Value* member = object.find(key);
  return member != nullptr && member->is_bool() && member->as_bool();
}

std::string child_path(const std::string& path, std::string_view step) {
  if (path.empty()) return std::string(step);
  std::string out;
  out.reserve(path.size() + 1 + step.size());
  out += path;
  out += '/';
  out += step;
  return out;
}

class Collector {
 public:
  explicit Collector(const Value& root) : root_(root) {}

  void collect(const Value& node, const std::string& path, std::size_t depth) {
    if (!node.is_object() || depth > kMaxDepth || nodes_ >= kMaxNodes || util::stack_nearly_exhausted()) return;
    ++nodes_;
    if (const Value* ref = node.find("$ref"); ref != nullptr && ref->is_string()) {
      follow_reference(ref->as_string(), path, depth);
      return;
    }

    XmlHint hint;
    hint.types = type_member_types(node.find("type"));
    if (const Value* xml = node.find("xml"); xml != nullptr && xml->is_object()) {
      hint.name = string_member(*xml, "name");
      hint.prefix = string_member(*xml, "prefix");
      hint.xml_namespace = string_member(*xml, "namespace");
      hint.attribute = bool_member(*xml, "attribute");
      hint.wrapped = bool_member(*xml, "wrapped");
    }
    if (hint.name || hint.prefix || hint.xml_namespace || hint.attribute || hint.wrapped || hint.types != 0) {
      hints_.insert_or_assign(path, std::move(hint));
    }

    if (const Value* properties = node.find("properties"); properties != nullptr && properties->is_object()) {
      for (const auto& [key, property] : properties->as_object()) collect(property, child_path(path, key), depth + 1);
    }
    if (const Value* items = node.find("items")) collect(*items, child_path(path, "[]"), depth + 1);
    if (const Value* additional = node.find("additionalProperties"); additional != nullptr && additional->is_object()) {
      collect(*additional, child_path(path, "*"), depth + 1);
    }
    for (std::string_view keyword : {"allOf", "anyOf", "oneOf"}) {
      const Value* members = node.find(keyword);
      if (members == nullptr || !members->is_array()) continue;
      const std::string keyword_path = child_path(path, keyword);
      jcover::TypeSet merged = 0;
      for (std::size_t i = 0; i < members->size(); ++i) {
        std::string member_path = child_path(keyword_path, std::to_string(i));
        collect(*members->at(i), member_path, depth + 1);
        if (auto found = hints_.find(member_path); found != hints_.end()) merged |= found->second.types;
      }
      // A node's own "type" wins, and of the combinators the first that gives types.
      auto own = hints_.find(path);
      if (own != hints_.end() && own->second.types != 0) continue;
      if (merged == 0) continue;
      if (own == hints_.end()) own = hints_.emplace(path, XmlHint{}).first;
      own->second.types = merged;
    }
  }

  XmlHints take() { return std::move(hints_); }

 private:
  void follow_reference(const std::string& ref, const std::string& path, std::size_t depth) {
    if (ref.empty() || ref.front() != '#') return;
    std::string_view pointer = std::string_view(ref).substr(1);
    if (in_progress_.contains(pointer)) return;
    const Value* target = json::resolve_pointer(root_, pointer);
    if (target == nullptr) return;
    auto entry = in_progress_.emplace(pointer).first;
    collect(*target, path, depth + 1);
    in_progress_.erase(entry);
  }

  const Value& root_;
  XmlHints hints_;
  std::unordered_set<std::string_view> in_progress_;  // views into the schema's "$ref" texts
  std::size_t nodes_ = 0;
};

}  // namespace

XmlHints build_xml_hints(const json::Value& schema) {
  Collector collector(schema);
  collector.collect(schema, std::string(), 0);
  return collector.take();
}

}  // namespace vt::core
