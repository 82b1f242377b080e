// The array and object forms of a parameter text, by location family, style and explode flag
// (or Swagger 2.0 collection format): "1,2,3", ".1.2", ";id=1;id=2", "R,100,G,200", "R=100,G=200".
#pragma once

#include <string_view>

#include "core/openapi/typed_values.h"
#include "json/value.h"

namespace vt::core {

// The family's array step (`want_object` false) or object step (true) for one text: a JSON
// array, an object, or the whole text as a string where the rules keep it whole.
json::Value split_value(std::string_view text, const DecodeRules& rules, bool want_object, const json::Value& schema);

// Splits on every `separator` (empty items included; an empty text is one empty item) and decodes
// each item with the item word and item schema of `schema`, under the same rules.
json::Value split_items(std::string_view text, char separator, const DecodeRules& rules, const json::Value& schema);

// "R,100,G,200": names and values alternate; a trailing name without value is dropped. Values
// stay strings; a later equal name wins.
json::Value object_from_pairs(std::string_view text);

// "R=100,G=200" with the separator given: name before the first "=", value after it; pieces
// without "=" are dropped. Values stay strings; a later equal name wins.
json::Value object_from_assignments(std::string_view text, char separator);

}  // namespace vt::core
