// What a body schema says about the XML form of its values: which JSON types each place admits,
// whether a value is an attribute, whether an array is wrapped, and the element name. An XML
// body carries no JSON types, so the XML decoder reads these hints to turn elements and
// attributes into the JSON value the schema validates.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "jcover/type_set.h"
#include "json/value.h"

namespace vt::core {

struct XmlHint {
  std::optional<std::string> name;
  std::optional<std::string> prefix;
  std::optional<std::string> xml_namespace;
  bool attribute = false;
  bool wrapped = false;
  jcover::TypeSet types = 0;

  friend bool operator==(const XmlHint&, const XmlHint&) = default;
};

// Keyed by hint path: "" for the body schema, then "/"-joined steps below it — a property key as
// written (not escaped), "[]" for "items", "*" for an "additionalProperties" schema, and
// "allOf/0", "anyOf/1"... for combinator members. A local "$ref" target keeps the path of the
// node that refers to it.
using XmlHints = std::unordered_map<std::string, XmlHint>;

// The types of the hint at that path, 0 when there is none.
inline jcover::TypeSet xml_hint_types(const XmlHints& hints, std::string_view path) {
  auto found = hints.find(std::string(path));
  return found == hints.end() ? 0 : found->second.types;
}

}  // namespace vt::core
