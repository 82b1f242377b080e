// Which JSON Schema rules a document's schemas follow, read from its version member.
#pragma once
#include <cstdint>
#include "json/value.h"

namespace vt::core {

// How the document's schemas are validated; steers loading only, never stored in the model.
enum class SchemaDialect : std::uint8_t { swagger2 = 0, openapi30 = 1, openapi31 = 2 };

inline SchemaDialect schema_dialect(const json::Value& document) {
  if (document.find("swagger") != nullptr) return SchemaDialect::swagger2;
  const json::Value* openapi = document.find("openapi");
  if (openapi != nullptr && openapi->is_string() && openapi->as_string().starts_with("3.1")) {
    return SchemaDialect::openapi31;
  }
  return SchemaDialect::openapi30;
}

}  // namespace vt::core
