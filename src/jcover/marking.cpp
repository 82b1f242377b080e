/*
 * Marks the keyword-map entries of schemas whose values can only ever be strings, so coverage
 * never asks those constraints for an invalid value. `mark_strings` examines one schema
 * recursively through "$ref", "items" and the combinators. It marks "type" and "anyOf"/"oneOf"
 * valid only, and marks the node trivially true when only annotations sit beside them. A `Walk`
 * carries the chain of references being entered and a work budget across that recursion.
 * `walk_subschemas` finds each "propertyNames" with an explicit stack and gives each its own
 * `Walk`.
 */
#include "jcover/marking.h"

#include <utility>
#include <vector>

#include "jcover/inspection.h"
#include "jcover/internal/text.h"
#include "json/pointer.h"
#include "util/stack.h"

namespace vt::jcover {

namespace {

using json::Value;

// The polarity as stored in an entry's byte field, so it compares directly with `entry.polarity`.
constexpr auto kValidOnly = static_cast<std::uint8_t>(Polarity::valid_only);

// A "$ref" looked up in the root: leading "#" dropped, no percent-decoding. The text left is
// also the target's path.
std::string_view root_ref_text(const Value& ref) {
  // Every leading '#' is dropped: "#/$defs/a" gives "/$defs/a", and "#" or "##" gives "", the
  // root.
  std::string_view text = ref.as_string();
  std::size_t start = text.find_first_not_of('#');
  return text.substr(start == std::string_view::npos ? text.size() : start);
}

// True for an object of annotations and `keep` alone, and for an empty object.
bool only_annotations_besides(const Value& schema, std::string_view keep) {
  for (const auto& [key, value] : schema.as_object()) {
    if (key != keep && !is_annotation_keyword(key)) return false;
  }
  return true;
}

bool type_admits_string(const Value* type) {
  // No "type" member admits nothing here; an array admits strings if any of its names is "string".
  if (!type) return false;
  if (type->is_string()) return type->as_string() == "string";
  if (!type->is_array()) return false;
  for (const Value& name : type->as_array()) {
    if (name.is_string() && name.as_string() == "string") return true;
  }
  return false;
}

bool accepts_every_string(const Value& member) {
  // A boolean accepts everything only when true. An object with "type" is decided by that member
  // alone; one without "type" must hold only annotations, so {} accepts every string.
  if (member.is_bool()) return member.as_bool();
  if (!member.is_object()) return false;
  if (const Value* type = member.find("type")) return type_admits_string(type);
  for (const auto& [key, value] : member.as_object()) {
    if (!is_annotation_keyword(key)) return false;
  }
  return true;
}

std::string child_path(std::string_view path, std::string_view key) {
  // `key` is appended unescaped, so only fixed keyword names are passed; member names go through
  // `json::append_pointer_segment`.
  std::string out(path);
  out.push_back('/');
  out.append(key);
  return out;
}

std::string element_path(std::string_view path, std::string_view key, std::size_t index) {
  std::string out = child_path(path, key);
  json::append_pointer_segment(out, index);
  return out;
}

// One examination: the reference targets being examined (so a cycle is entered once) and what
// is left of the work allowed.
struct Walk {
  NodeSet chain;
  std::size_t budget = internal::kMaxReferenceWalk;
};

void mark_strings(const Value& root, const Value& schema, KeywordEntries& map, std::string_view path,
                  Walk& walk, std::size_t depth) {
  // Booleans and empty objects have nothing to mark. The depth limit, the shared budget and the
  // stack check each end the examination quietly, leaving the marks made so far.
  if (!schema.is_object() || schema.size() == 0 || depth > internal::kMaxSchemaDepth || walk.budget == 0 ||
      util::stack_nearly_exhausted()) {
    return;
  }
  --walk.budget;
  // A "$ref" ends the examination of this node whatever the draft, so its siblings are never
  // marked.
  if (const Value* ref = schema.find("$ref"); ref && ref->is_string()) {
    std::string_view target_path = root_ref_text(*ref);
    const Value* target = json::resolve_pointer(root, target_path);
    if (target) {
      // The chain holds only the targets on the current path and is erased on return, so a cycle
      // is entered once while a target reached along two separate paths is examined twice.
      if (walk.chain.insert(target).second) {
        mark_strings(root, *target, map, target_path, walk, depth + 1);
        walk.chain.erase(target);
      }
      // The "$ref" becomes valid only when its target's node entry is a valid-only schema node,
      // whether the recursive call just marked it or earlier marks did.
      if (!map.empty()) {
        auto it = map.find(target_path);
        if (it != map.end() && it->second.kind == EntryKind::schema_node &&
            it->second.polarity == kValidOnly) {
          mark_valid_only(map, child_path(path, "$ref"));
        }
      }
    }
    return;
  }
  if (type_admits_string(schema.find("type"))) {
    mark_valid_only(map, child_path(path, "type"));
    if (only_annotations_besides(schema, "type")) mark_trivially_true(map, path);
  }
  // Any "items" value is passed on; an array form returns at once in the recursive call, since it
  // is not an object.
  if (const Value* items = schema.find("items"))
    mark_strings(root, *items, map, child_path(path, "items"), walk, depth + 1);
  for (std::string_view key : {"anyOf", "oneOf"}) {
    const Value* members = schema.find(key);
    if (!members || !members->is_array()) continue;
    bool some = false;
    // Once `some` is true, the `||` stops calling `accepts_every_string`.
    for (const Value& member : members->as_array()) some = some || accepts_every_string(member);
    if (some) {
      mark_valid_only(map, child_path(path, key));
      if (only_annotations_besides(schema, key)) mark_trivially_true(map, path);
    }
    // Members are examined even when none accepts every string, since their own constraints may
    // still be marked.
    for (std::size_t i = 0; i < members->size(); ++i) {
      mark_strings(root, members->as_array()[i], map, element_path(path, key, i), walk, depth + 1);
    }
  }
  // "allOf" is only walked through and is never marked itself.
  if (const Value* all = schema.find("allOf"); all && all->is_array()) {
    for (std::size_t i = 0; i < all->size(); ++i) {
      mark_strings(root, all->as_array()[i], map, element_path(path, "allOf", i), walk, depth + 1);
    }
  }
}

}  // namespace

void mark_valid_only(KeywordEntries& map, std::string_view pointer) {
  mark_entry(map, pointer, EntryKind::keyword, kValidOnly);
}

void mark_trivially_true(KeywordEntries& map, std::string_view pointer) {
  mark_entry(map, pointer, EntryKind::schema_node, kValidOnly);
}

void mark_binary_body_entries(const Value& schema, KeywordEntries& map) {
  if (!is_binary_string_schema(schema)) return;
  mark_trivially_true(map, "");
  mark_valid_only(map, "/type");
  mark_valid_only(map, "/format");
}

void mark_property_name_entries(const Value& schema, KeywordEntries& map, SharedPartCache* parts) {
  // The cache answers first, so a schema without any "propertyNames" costs no walk.
  if (parts != nullptr && !parts->holds_property_names(schema)) return;
  NodeSet visited;
  walk_subschemas(schema, schema, map, std::string(), visited);
}

void walk_subschemas(const Value& root, const Value& node, KeywordEntries& map, std::string path,
                     NodeSet& visited) {
  // An explicit stack in place of recursion; children are pushed in reverse so they are taken
  // in order, each subtree before its next sibling, as a recursive walk would.
  std::vector<std::pair<const Value*, std::string>> stack;
  stack.emplace_back(&node, std::move(path));
  std::vector<std::pair<const Value*, std::string>> children;
  while (!stack.empty()) {
    auto [current, current_path] = std::move(stack.back());
    stack.pop_back();
    // Follows a run of "$ref"s to the last target, each hop recorded in `visited`. The path
    // becomes the target's own pointer, so its entries are marked there and a referring node's
    // siblings are skipped.
    for (;;) {
      // A node already seen, a boolean or an empty object yields nothing.
      if (!visited.insert(current).second || !current->is_object() || current->size() == 0) {
        current = nullptr;
        break;
      }
      const Value* ref = current->find("$ref");
      if (!ref || !ref->is_string()) break;
      std::string_view target_path = root_ref_text(*ref);
      current = json::resolve_pointer(root, target_path);
      if (!current) break;
      current_path.assign(target_path);
    }
    if (!current) continue;

    if (const Value* names = current->find("propertyNames")) {
      // A fresh `Walk` per "propertyNames", so each subschema has the full budget.
      Walk walk;
      mark_strings(root, *names, map, child_path(current_path, "propertyNames"), walk, 0);
    }
    children.clear();
    for (std::string_view key : {"properties", "patternProperties"}) {
      const Value* members = current->find(key);
      if (!members || !members->is_object()) continue;
      for (const auto& [name, schema] : members->as_object()) {
        std::string p = child_path(current_path, key);
        json::append_pointer_segment(p, name);
        children.emplace_back(&schema, std::move(p));
      }
    }
    // A boolean "additionalProperties" holds nothing to search; an array "items" is pushed but
    // dropped at its turn because it is not an object.
    if (const Value* extra = current->find("additionalProperties"); extra && extra->is_object()) {
      children.emplace_back(extra, child_path(current_path, "additionalProperties"));
    }
    if (const Value* items = current->find("items"))
      children.emplace_back(items, child_path(current_path, "items"));
    for (std::string_view key : {"anyOf", "oneOf", "allOf"}) {
      const Value* members = current->find(key);
      if (!members || !members->is_array()) continue;
      for (std::size_t i = 0; i < members->size(); ++i) {
        children.emplace_back(&members->as_array()[i], element_path(current_path, key, i));
      }
    }
    // Pushed in reverse so the first child pops next, each subtree finishing before its next
    // sibling.
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(std::move(*it));
  }
}

void mark_string_only_constraints(const Value& root, const Value& schema, KeywordEntries& map,
                                  std::string_view path) {
  // Its own `Walk`, with an empty chain and the full budget.
  Walk walk;
  mark_strings(root, schema, map, path, walk, 0);
}

}  // namespace vt::jcover
