// Whether a "pattern" matches every string or no string, judged on its syntax tree. Both answers
// are conservative: a pattern that does not parse (back-references and look-around included) is
// neither.
#pragma once

#include <cstdint>
#include <string_view>

#include "regex/ast.h"
#include "regex/code_point_set.h"

namespace vt::jcover {

bool pattern_is_trivial(std::string_view pattern);
bool pattern_never_matches(std::string_view pattern);
// Both questions on one parse: every string (asked first), no string, or neither.
enum class PatternVerdict : std::uint8_t { matches_all, matches_none, either };
PatternVerdict pattern_verdict(std::string_view pattern);

// On syntax trees.
bool can_match_empty(const regex::Node& node);
bool matches_everything(const regex::Node& node);
// Adds every character c such that the node can match the one-character string c. Classes with
// \p{...} escapes add only their explicit ranges (or nothing when negated), since the extent of
// a property is not known here.
void single_character_set(const regex::Node& node, regex::CodePointSet& set);
bool tree_never_matches(const regex::Node& node);

}  // namespace vt::jcover
