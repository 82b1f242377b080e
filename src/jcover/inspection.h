// Read-only questions about a hydrated schema that drive the decoding of parameter values:
// which JSON types it admits, whether it describes a numeric or a binary string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "jcover/type_set.h"
#include "json/value.h"

namespace vt::jcover {

// Why `schema_type_set` failed. The member concerned is always "type".
struct TypeSetError {
  enum class Kind : std::uint8_t {
    invalid_type,   // "type" is neither a string nor an array (the expected types: string)
    invalid_value,  // a "type" name that is no type; `text` holds it (compact JSON for a non-string element)
  };
  Kind kind = Kind::invalid_value;
  std::string text;
};

struct TypeSetResult {
  TypeSet types = kAnyType;
  std::optional<TypeSetError> error;
  bool ok() const { return !error; }
};

// The union of the types a schema admits: "type" decides alone ("file" admits anything), then
// "anyOf", "oneOf" (unions), "allOf" (intersection), "enum", "const"; 127 otherwise. Local
// "$ref"s are looked up inside the value being examined.
TypeSetResult schema_type_set(const json::Value& schema);

// The schema describes a string of digits: a "pattern" mentioning \d or [0-9] decides alone,
// else an "enum" with a number or a 64-bit integer text, else a numeric "const".
bool is_numeric_string_schema(const json::Value& schema);

// Exactly a binary string: "type" "string", "format" "binary", nothing else but annotations.
bool is_binary_string_schema(const json::Value& schema);

}  // namespace vt::jcover
