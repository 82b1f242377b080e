// YAML text to the JSON value model, with JSON-compatible scalar resolution.
#pragma once

#include <string_view>

#include "json/value.h"
#include "util/result.h"

namespace vt::yaml {

// Reads the first document of the text. Mappings become objects (keys must resolve to strings,
// numbers or booleans, turned into their text), sequences arrays; plain scalars resolve as null,
// booleans, integers and floats by the YAML core schema, everything else (and every quoted
// scalar) is a string. Nesting is limited and alias expansion is capped, so hostile text fails
// with an error instead of exhausting the stack or the memory.
Result<json::Value> parse_yaml_text(std::string_view text);

}  // namespace vt::yaml
