// What a schema loses before its validator is compiled and its keyword map is walked: values are
// traced as the API exchanges them, so XML serialisation hints and read-only properties (which a
// client never sends) have no keyword coverage of their own.
#pragma once

#include "json/value.h"

namespace vt::core {

// What the walks below learn about the parts a schema holds shared (json::Value::shared): the
// schemas of one load hold the same parts, and each part's answer never changes, so a memo kept
// for the load lets each part be looked through once instead of once per schema.
class PreparationMemo {
 public:
  enum class Look : unsigned char { xml_object = 0, read_only_flag = 1 };
  virtual ~PreparationMemo() = default;
  // `look(part)`, remembered for the part.
  virtual bool has(const json::Value& part, Look what, bool (*look)(const json::Value&)) = 0;
};

// Removes "xml" from the schema object and from every schema reached through "if", "not",
// "then", "else", "contains", "additionalProperties", "items" (an object, or each element),
// "allOf"/"anyOf"/"oneOf" (each element), "properties"/"patternProperties"/"definitions" (each
// member value) and "components" (each member of its "schemas"). Arrays are descended element by
// element. Other members ("$defs", "prefixItems", ...) are left alone, and so is a property that
// happens to be named "xml".
void strip_xml_objects(json::Value& schema, PreparationMemo* memo = nullptr);

// At every depth, an object whose "properties" is an object loses the properties whose schema is
// an object with "readOnly": true (read directly, not through "$ref"), and their names leave its
// "required" array, the other elements keeping their order.
void strip_read_only_properties(json::Value& schema, PreparationMemo* memo = nullptr);

}  // namespace vt::core
