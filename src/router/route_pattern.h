// Route syntax: how a route text breaks into '/'-separated segments, each a literal, a named
// parameter with optional literal text around it, or a catch-all that takes the rest of the path.
//
//   literal text        matched byte for byte; "{{" and "}}" stand for a literal '{' and '}'
//   {name}              one parameter per segment, optionally between literal text ("v{major}",
//                       "{id}.json"); matches at least one byte and never a '/'
//   {*name}             catch-all, only as the last thing of the route, optionally after literal
//                       text in its segment; matches at least one byte, slashes included
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vt::router {

// Named parameters one route may hold; catch-alls are not counted.
inline constexpr std::size_t kMaxRouteParams = 25;

struct InsertError {
  enum class Kind : std::uint8_t {
    conflict,               // same route as an existing one up to parameter names
    two_params_in_segment,  // a second parameter (named or catch-all) in one segment
    invalid_param,          // empty name, '*' or '/' in a name, "{*}", unclosed '{', stray '}'
    invalid_catch_all,      // a catch-all followed by more of the route
    too_many_params,        // more than kMaxRouteParams named parameters
  };
  Kind kind;
  // For `conflict`: the existing route as it was inserted, so with its own parameter names.
  std::string conflict_route;
};

// "conflict", "two_params_in_segment", "invalid_param", "invalid_catch_all", "too_many_params".
const char* kind_name(InsertError::Kind kind);

struct RouteSegment {
  enum class Kind : std::uint8_t { literal, param, catch_all };
  Kind kind = Kind::literal;
  std::string prefix;  // the whole text of a literal; the text before the parameter otherwise
  std::string suffix;  // the text after a named parameter; always empty for the other kinds
  // Where the parameter's name sits in the route text (names never hold escapes).
  std::uint32_t name_offset = 0;
  std::uint32_t name_length = 0;
};

// Splits `route` into `out` (cleared first). On error `out` holds an unspecified prefix.
std::optional<InsertError> parse_route(std::string_view route, std::vector<RouteSegment>& out);

}  // namespace vt::router
