/*
 * Breaks route text into RouteSegments in one left-to-right pass, building the current segment
 * until a '/' closes it and stopping at the first error. Literal bytes, with "{{" and "}}"
 * unescaped, collect in prefix or suffix. A parameter sets the segment's kind and records where
 * its name sits in the route text.
 */
#include "router/route_pattern.h"

#include <utility>

namespace vt::router {

const char* kind_name(InsertError::Kind kind) {
  switch (kind) {
    case InsertError::Kind::conflict:
      return "conflict";
    case InsertError::Kind::two_params_in_segment:
      return "two_params_in_segment";
    case InsertError::Kind::invalid_param:
      return "invalid_param";
    case InsertError::Kind::invalid_catch_all:
      return "invalid_catch_all";
    case InsertError::Kind::too_many_params:
      return "too_many_params";
  }
  // Reached only for a value outside the listed enumerators.
  return "unknown";
}

std::optional<InsertError> parse_route(std::string_view route, std::vector<RouteSegment>& out) {
  using Kind = InsertError::Kind;
  auto fail = [](Kind kind) { return std::optional<InsertError>(InsertError{kind, {}}); };

  out.clear();
  RouteSegment segment;
  std::size_t named = 0;
  // Set by a catch-all: any byte after its '}', even a '/', fails the route at the top of the next
  // turn, so a catch-all's suffix stays empty.
  bool after_catch_all = false;
  const std::size_t n = route.size();
  // Literal bytes go before the parameter until one is seen, after it from then on.
  auto literal = [&]() -> std::string& {
    return segment.kind == RouteSegment::Kind::literal ? segment.prefix : segment.suffix;
  };

  for (std::size_t i = 0; i < n;) {
    if (after_catch_all) return fail(Kind::invalid_catch_all);
    const char c = route[i];
    if (c == '/') {
      out.push_back(std::move(segment));
      segment = RouteSegment{};
      ++i;
      continue;
    }
    if (c == '}') {
      if (i + 1 < n && route[i + 1] == '}') {
        literal().push_back('}');
        i += 2;
        continue;
      }
      return fail(Kind::invalid_param);
    }
    if (c != '{') {
      // A run of plain bytes at once.
      std::size_t end = i + 1;
      while (end < n && route[end] != '/' && route[end] != '{' && route[end] != '}') ++end;
      literal().append(route.data() + i, end - i);
      i = end;
      continue;
    }
    if (i + 1 < n && route[i + 1] == '{') {
      literal().push_back('{');
      i += 2;
      continue;
    }
    // A name runs to its '}'; meeting '{' or '/' first (or the end) means the brace never closes
    // within its segment, which cannot be a parameter.
    std::size_t close = i + 1;
    while (close < n && route[close] != '}' && route[close] != '{' && route[close] != '/') ++close;
    if (close == n || route[close] != '}') return fail(Kind::invalid_param);
    std::size_t name_start = i + 1;
    const bool catch_all = name_start < close && route[name_start] == '*';
    if (catch_all) ++name_start;
    const std::string_view name = route.substr(name_start, close - name_start);
    // Name checks come before the segment check, so "{a}{}" reports invalid_param rather than
    // two_params_in_segment.
    if (name.empty() || name.find('*') != std::string_view::npos) return fail(Kind::invalid_param);
    if (segment.kind != RouteSegment::Kind::literal) return fail(Kind::two_params_in_segment);
    if (catch_all) {
      segment.kind = RouteSegment::Kind::catch_all;
      after_catch_all = true;
    } else {
      // The count rises before the check, so the 26th named parameter fails; catch-alls are not
      // counted.
      if (++named > kMaxRouteParams) return fail(Kind::too_many_params);
      segment.kind = RouteSegment::Kind::param;
    }
    // Example: "v{major}.json" gives prefix "v", name offset 2 and length 5, and then suffix
    // ".json" from the plain-byte run.
    segment.name_offset = static_cast<std::uint32_t>(name_start);
    segment.name_length = static_cast<std::uint32_t>(name.size());
    i = close + 1;
  }
  // The last segment is pushed even when empty, so "" gives one empty literal and "/pets/" ends
  // with an empty literal.
  out.push_back(std::move(segment));
  return std::nullopt;
}

}  // namespace vt::router
