// A declared parameter, a request-body media type or a Swagger body parameter.
#pragma once

#include <cstdint>
#include <string>

#include "jcover/keyword_map.h"
#include "json/value.h"

namespace vt::core {

enum class ParameterLocation : std::uint8_t { path = 0, query = 1, header = 2, cookie = 3, body = 4, form_data = 5 };

// "path", "query", "header", "cookie", "body", "form_data".
const char* parameter_location_word(ParameterLocation location);

struct Parameter {
  ParameterLocation location = ParameterLocation::query;
  std::string name;     // a request body's media type
  json::Value schema;   // hydrated: every local "$ref" target copied in at its own pointer
  jcover::KeywordMap keywords;
};

}  // namespace vt::core
