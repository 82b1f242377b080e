// The names ECMA-262 allows inside \p{...} and their spelling for PCRE2, whose property names
// differ: it knows the short General_Category values ("L", "Nd") but not the long ones
// ("Letter", "Decimal_Number", "digit"), and writes "sc:Greek" for "Script=Greek".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "regex/code_point_set.h"

namespace vt::regex {

// The PCRE2 text to put between "\p{" and "}" for an ECMA property escape written \p{name} (value
// empty) or \p{name=value}; nullopt when ECMA does not define that name (names are matched
// exactly, as ECMA does). A script value is passed through unchecked: see pcre2_knows_property.
std::optional<std::string> pcre2_property(std::string_view name, std::string_view value);

// True when PCRE2 accepts \p{pcre2_text} (e.g. an unknown script name or a binary property newer
// than the PCRE2 build gives false).
bool pcre2_knows_property(std::string_view pcre2_text);

// Properties whose extent is a plain range set: "Any" and "ASCII".
std::optional<CodePointSet> property_as_ranges(std::string_view name, std::string_view value);

}  // namespace vt::regex
