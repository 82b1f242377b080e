// Path templates read segment by segment, and matched by a plain scan: the fallback for paths the
// router cannot hold (two parameters in one segment, names it refuses, more parameters than it
// keeps), and the reading of a template named by text. Unlike route syntax, templates know no
// escapes and no catch-alls, and a segment may hold several parameters between literal text
// ("{name}.{ext}").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "router/router.h"

namespace vt::router {

// The text a path is routed and registered by: one trailing '/' dropped ("/pets/" routes as
// "/pets"), the root "/" kept as it is.
constexpr std::string_view route_path(std::string_view path) {
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

struct PatternPart {
  bool is_param = false;
  std::string text;  // literal text or parameter name
};

struct TemplateSegment {
  enum class Kind : std::uint8_t { literal, param, pattern };
  Kind kind = Kind::literal;
  std::string text;                // literal text or parameter name
  std::vector<PatternPart> parts;  // for patterns
};

// One segment per '/'-separated piece. Nothing when a '{' is never closed. Two adjacent
// parameters count as one: the second name is dropped.
std::optional<std::vector<TemplateSegment>> parse_path_template(std::string_view text);

// Does `text` match the segments, piece for piece? Appends the parameter values (slices of
// `text`) to `params` when it does; a mismatch may leave the values collected before it. A
// parameter takes at least one byte, and of a segment's parameters the earlier take the shortest
// values that let the rest match. Polynomial however the literals repeat.
bool match_template_segments(const std::vector<TemplateSegment>& segments, std::string_view text,
                             std::vector<Param>& params);

// Equal up to the names of their parameters: templates that match exactly the same texts.
bool same_template_shape(const std::vector<TemplateSegment>& a, const std::vector<TemplateSegment>& b);

// Nothing when the text has no '#'; else the text with the fragment folded out
// ("/pets#frag/sub" and "/pets/#frag/sub" -> "/pets/sub", "/pets/#frag" -> "/pets/").
std::optional<std::string> fold_fragment_path(std::string_view text);

}  // namespace vt::router
