// `Value` to JSON text.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace vt::json {

// Compact form: no white space; numbers as their literal text; members in stored order.
std::string write_compact(const Value& value);
void write_compact(const Value& value, std::string& out);
// Indented form: two spaces per level, ": " after keys, empty arrays/objects as [] and {}.
std::string write_pretty(const Value& value);
// A quoted JSON string: '"' and '\\' escaped, control characters as \b \f \n \r \t or \u00XX,
// everything else (including non-ASCII UTF-8) as is.
void write_json_string(std::string_view text, std::string& out);

}  // namespace vt::json
