/*
 * Maps each of the seven exact, lower-case JSON type names to its own TypeSet bit; any other text,
 * such as "Number", maps to 0.
 */
#include "jcover/type_set.h"

namespace vt::jcover {

TypeSet type_name_bit(std::string_view name) {
  if (name == "null") return kTypeNull;
  if (name == "boolean") return kTypeBoolean;
  if (name == "integer") return kTypeInteger;
  if (name == "number") return kTypeNumber;
  if (name == "string") return kTypeString;
  if (name == "array") return kTypeArray;
  if (name == "object") return kTypeObject;
  return 0;
}

}  // namespace vt::jcover
