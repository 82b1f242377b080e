// Text helpers shared by the keyword walker, the triviality predicates and tracing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vt::jcover::internal {

// The JSON pointer a "$ref" names inside the schema: every leading "#" dropped, each "%XX"
// (two hex digits, either case) decoded to its octet, any other "%" kept. nullopt when the
// result is not UTF-8. A view of `ref` itself when there is nothing to decode (most references),
// else of `decoded`, which then holds it.
std::optional<std::string_view> ref_pointer_view(std::string_view ref, std::string& decoded);

// An optional "+" or "-" and one or more ASCII digits whose value fits a signed 64-bit integer
// or, when not negative, an unsigned one.
bool is_64_bit_integer_text(std::string_view text);

// A number text that reads as an unsigned decimal integer equal to zero: an optional "+" and
// digits only, all of them zero ("0.0", "-0" and "0e0" do not count).
bool is_unsigned_zero_text(std::string_view text);

// How many "/" the text holds: a pointer's depth. Eight bytes at a time.
std::size_t slash_count(std::string_view text);

// Recursive predicates give up (and answer conservatively) beyond this many nested levels, or
// when the thread's stack runs low, so no schema can exhaust the stack.
inline constexpr std::size_t kMaxSchemaDepth = 256;

// Following references revisits a target once per path that leads to it, and paths through a
// lattice of shared definitions multiply. A walk that follows references stops (answering
// conservatively) after this many schemas, so no document can make it run for long.
inline constexpr std::size_t kMaxReferenceWalk = 10000;

}  // namespace vt::jcover::internal
