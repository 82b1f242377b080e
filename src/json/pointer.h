// JSON pointers (RFC 6901): building them segment by segment, resolving and splitting them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.h"

namespace vt::json {

// A member name as a pointer segment: "~" becomes "~0" and "/" becomes "~1", nothing else.
std::string escape_pointer_segment(std::string_view segment);
// The place of the first '~' or '/' (the characters a segment escapes) in `text` from `from` on,
// its size when there is none: eight bytes at a time, since most keys hold neither.
std::size_t next_to_escape(std::string_view text, std::size_t from = 0);
// Appends "/" and the escaped member name to `pointer`.
void append_pointer_segment(std::string& pointer, std::string_view segment);
// Appends "/" and the array index in decimal.
void append_pointer_segment(std::string& pointer, std::size_t index);

// Appends `segment` to `out` with "~0" and "~1" decoded; any other "~" stays as it is (a
// reference text in the wild is not always well formed).
void append_unescaped_leniently(std::string& out, std::string_view segment);

// The value the pointer names inside `root`, or nullptr when it names nothing. "" is the root;
// any other pointer starts with "/"; array indices are decimal without sign or leading zeros
// ("-" names nothing); "~" must be followed by "0" or "1".
const Value* resolve_pointer(const Value& root, std::string_view pointer);
// The same, also giving the outermost shared value (json::Value::shared) met on the way, the
// result included, or nullptr when there was none.
const Value* resolve_pointer(const Value& root, std::string_view pointer, const Value** outermost_shared);

// The unescaped segments of a pointer ("" gives none); nullopt when the text is no pointer (it
// does not start with "/", or has a "~" not followed by "0" or "1").
std::optional<std::vector<std::string>> split_pointer(std::string_view pointer);

}  // namespace vt::json
