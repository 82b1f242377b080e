/*
 * Two in-place passes over a schema tree. One removes "xml" members from every schema node it
 * reaches through schema-valued keywords. The other removes properties flagged readOnly, together
 * with their names in "required". The xml pass follows only known schema positions, but it also
 * reaches "components"/"schemas", so it can start from a whole document. The readOnly pass enters
 * every array element and every object member.
 */
#include "core/openapi/load/schema_preparation.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace vt::core {

using json::Value;

// Both walks keep an explicit stack: schemas come from documents of any depth. A node's own
// members are changed before its children are pushed, so no pointer on the stack is moved.

void strip_xml_objects(Value& schema) {
  static constexpr std::string_view kSchemaValued[] = {"if",       "not",   "then", "else",
                                                       "contains", "additionalProperties", "items"};
  static constexpr std::string_view kSchemaLists[] = {"allOf", "anyOf", "oneOf"};
  static constexpr std::string_view kSchemaMaps[] = {"properties", "patternProperties", "definitions"};

  std::vector<Value*> stack{&schema};
  auto push_member_values = [&stack](Value* map) {
    if (map == nullptr || !map->is_object()) return;
    // Only the member values are pushed, never the map itself, so a property that happens to be
    // named "xml" is kept.
    for (auto& member : map->as_object()) stack.push_back(&member.second);
  };
  while (!stack.empty()) {
    Value* node = stack.back();
    stack.pop_back();
    // An array reached here, such as a tuple-form "items", has each of its elements treated as a
    // schema.
    if (node->is_array()) {
      for (Value& element : node->as_array()) stack.push_back(&element);
      continue;
    }
    if (!node->is_object()) continue;
    node->erase("xml");
    for (std::string_view key : kSchemaValued) {
      if (Value* child = node->find(key)) stack.push_back(child);
    }
    for (std::string_view key : kSchemaLists) {
      Value* list = node->find(key);
      if (list != nullptr && list->is_array()) {
        for (Value& element : list->as_array()) stack.push_back(&element);
      }
    }
    for (std::string_view key : kSchemaMaps) push_member_values(node->find(key));
    if (Value* components = node->find("components"); components != nullptr && components->is_object()) {
      push_member_values(components->find("schemas"));
    }
  }
}

namespace {

bool is_read_only(const Value& property) {
  if (!property.is_object()) return false;
  const Value* flag = property.find("readOnly");
  // Only a boolean true counts; a string "true" leaves the property in place.
  return flag != nullptr && flag->is_bool() && flag->as_bool();
}

void drop_read_only_properties(Value& node) {
  Value* properties = node.find("properties");
  if (properties == nullptr || !properties->is_object()) return;
  json::Object& members = properties->as_object();
  std::vector<std::string> dropped;
  for (const auto& member : members) {
    if (is_read_only(member.second)) dropped.push_back(member.first);
  }
  // With no read-only property, the node, its "required" included, is left untouched.
  if (dropped.empty()) return;
  // Sorted so that required names can be matched with binary_search.
  std::sort(dropped.begin(), dropped.end());
  members.erase(std::remove_if(members.begin(), members.end(),
                               [](const json::Member& member) { return is_read_only(member.second); }),
                members.end());
  Value* required = node.find("required");
  if (required == nullptr || !required->is_array()) return;
  json::Array& names = required->as_array();
  if (names.empty()) return;
  // Example: properties {id readOnly, name} with required ["id","name"] leave required ["name"];
  // with required ["id"] the list empties and is erased below.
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

void strip_read_only_properties(Value& schema) {
  std::vector<Value*> stack{&schema};
  while (!stack.empty()) {
    Value* node = stack.back();
    stack.pop_back();
    if (node->is_array()) {
      for (Value& element : node->as_array()) stack.push_back(&element);
    } else if (node->is_object()) {
      drop_read_only_properties(*node);
      // Children are pushed after the drop, so removed properties are never visited; any object
      // with a "properties" member is treated this way, wherever it sits.
      for (auto& member : node->as_object()) stack.push_back(&member.second);
    }
  }
}

}  // namespace vt::core
