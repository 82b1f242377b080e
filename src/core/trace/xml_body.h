// XML request and response bodies as JSON values, so that they can be traced against their JSON
// Schema like JSON bodies. The body schema's XML hints say which JSON types each place admits,
// which members are attributes, which arrays are wrapped and which members were renamed.
#pragma once

#include <optional>
#include <string_view>

#include "core/xml_hints.h"
#include "json/value.h"

namespace vt::core {

// The value of the document's first element; null when the body holds no element at all;
// nullopt when the XML is malformed, not UTF-8, uses an entity other than the five predefined
// ones, ends inside the first element or nests deeper than a fixed limit. Whatever follows the
// first element is not read.
std::optional<json::Value> decode_xml_body(std::string_view body, const XmlHints& hints);

// The JSON scalar for an element's or attribute's text under the types a hint admits (0: no type
// information, so booleans, integers and finite numbers are guessed and everything else is a
// string). Integers within 64 bits keep their decimal text without sign or leading zeros;
// other numbers are written as the shortest text of their double.
json::Value coerce_xml_text(std::string_view text, jcover::TypeSet types);

}  // namespace vt::core
