/*
 * Maps each parameter location to its lowercase word, with form_data keeping its underscore.
 */
#include "core/parameter.h"

namespace vt::core {

const char* parameter_location_word(ParameterLocation location) {
  switch (location) {
    case ParameterLocation::path:
      return "path";
    case ParameterLocation::query:
      return "query";
    case ParameterLocation::header:
      return "header";
    case ParameterLocation::cookie:
      return "cookie";
    case ParameterLocation::body:
      return "body";
    case ParameterLocation::form_data:
      return "form_data";
  }
  // A value outside the enumeration falls back to "query".
  return "query";
}

}  // namespace vt::core
