// Belongs to the format checks unit (formats/checks.h): the checks wrapped for registering.
#include "jsonschema/formats/checks.h"

namespace vt::jsonschema {

FormatCheck string_format(bool (*check)(std::string_view)) {
  return FormatCheck{[check](const json::Value& v) { return v.is_string() && check(v.as_string()); },
                     [](const json::Value& v) { return v.is_string(); }};
}

FormatCheck value_format(bool (*check)(const json::Value&)) {
  return FormatCheck{check, [](const json::Value&) { return true; }};
}

FormatCheck any_string_format() {
  return FormatCheck{[](const json::Value&) { return true; },
                     [](const json::Value& v) { return v.is_string(); }};
}

}  // namespace vt::jsonschema
