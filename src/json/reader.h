// JSON text to `Value`: exactly one value, JSON white space around it, numbers kept as their
// literal text, object members sorted by key (of duplicate keys the last wins).
#pragma once

#include <cstddef>
#include <string_view>

#include "json/value.h"
#include "util/result.h"

namespace vt::json {

// Nesting deeper than `max_depth` arrays/objects is an error, so hostile text cannot exhaust
// the stack. Error messages name the problem and its position ("... at line 1 column 5").
Result<Value> parse_json_text(std::string_view text, std::size_t max_depth = 128);

}  // namespace vt::json
