// Registration bookkeeping: why a path is not routed, which route it collides with, and the
// parsed templates scanned when the router finds nothing.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "http/methods.h"
#include "router/path_template.h"

namespace vt::core {

enum class UnroutableReason : std::uint8_t {
  multiple_params_in_segment = 0,
  invalid_param = 1,
  invalid_catch_all = 2,
};

// "multiple_params_in_segment", "invalid_param", "invalid_catch_all".
const char* unroutable_reason_word(UnroutableReason reason);

struct RouteConflict {
  std::string route;                                     // the earlier route, with its own names
  std::unordered_map<std::string, std::string> renames;  // later name -> earlier name
};

struct ParsedTemplate {
  std::vector<router::TemplateSegment> segments;
  std::string path;  // the full path, untrimmed
};

// A problem met while an operation was built. Kept, never printed by the loader.
struct BuildError {
  enum class Kind : std::uint8_t {
    missing_field = 0,
    invalid_type = 1,
    invalid_value = 2,
    pointer_not_found = 3,
    non_string_ref = 4,
    unsupported_ref = 5,
    file_error = 6,
    status_key_length = 7,
    status_key_char = 8,
    validator_failed = 9,
    hydration_failed = 10,
  };
  Kind kind = Kind::invalid_value;
  std::string member;           // the member concerned (missing_field, invalid_type, invalid_value)
  std::uint8_t type_set = 0;    // expected JSON types (missing_field, invalid_type)
  std::string text;             // value, pointer, reference or fragment text
  std::string file;             // file_error: the joined path
  std::string message;          // file_error, validator_failed, hydration_failed
  std::uint32_t character = 0;  // status_key_char
};

struct BuildErrorRecord {
  std::string path;  // the document's path key
  BuildError error;
  http::Method method;
};

}  // namespace vt::core
