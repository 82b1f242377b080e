// What a body schema says about the XML form of its values: which JSON types each place admits,
// whether a value is an attribute, whether an array is wrapped, and the element name. An XML
// body carries no JSON types, so the XML decoder reads these hints to turn elements and
// attributes into the JSON value the schema validates.
#pragma once

#include <memory>
#include <mutex>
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

// The hints of one body schema, read the first time they are asked for: a body is seldom decoded
// as XML, and reading the hints walks the schema through every reference it makes. The holder
// keeps the schema as it was before validator construction stripped its "xml" objects, and the
// reader to apply to it; copies share one reading, which any number of threads may ask for at
// once (the first reads, the others wait for it).
class DeferredXmlHints {
 public:
  using Reader = XmlHints (*)(const json::Value& schema);

  // No hints at all.
  DeferredXmlHints() = default;
  // Hints already read.
  DeferredXmlHints(XmlHints hints);  // NOLINT: implicit by design
  // The hints `read` finds in `schema`, read when first asked for.
  DeferredXmlHints(json::Value schema, Reader read);

  const XmlHints& get() const;
  operator const XmlHints&() const { return get(); }  // NOLINT: implicit by design
  const XmlHints& operator*() const { return get(); }
  const XmlHints* operator->() const { return &get(); }

 private:
  struct State {
    std::once_flag once;
    json::Value schema;  // null once read
    Reader read = nullptr;
    XmlHints hints;
  };
  std::shared_ptr<State> state_;
};

// The types of the hint at that path, 0 when there is none.
inline jcover::TypeSet xml_hint_types(const XmlHints& hints, std::string_view path) {
  auto found = hints.find(std::string(path));
  return found == hints.end() ? 0 : found->second.types;
}

}  // namespace vt::core
