/*
 * Reads path templates into one TemplateSegment per '/'-separated piece, then matches texts
 * against them piece by piece. A piece without '{' stays literal. A piece that is just "{name}"
 * becomes a param. Anything mixing text and names becomes a pattern, which PatternMatcher matches
 * by backtracking over a table of failed (part, offset) pairs. Parameter values are appended as
 * views into the matched text, and their names as views into the segments, so both must outlive
 * the collected Params.
 */
#include "router/path_template.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace vt::router {

namespace {

// A '}' outside braces is plain literal text here, and a name runs to the first '}' after its '{'.
// For example, "{name}.{ext}" gives param "name", literal ".", param "ext", and "v{id}" gives
// literal "v", param "id".
std::optional<TemplateSegment> parse_segment(std::string_view segment) {
  TemplateSegment result;
  if (segment.find('{') == std::string_view::npos) {
    result.kind = TemplateSegment::Kind::literal;
    result.text = std::string(segment);
    return result;
  }
  std::vector<PatternPart> parts;
  std::string buffer;
  std::size_t i = 0;
  while (i < segment.size()) {
    if (segment[i] != '{') {
      buffer += segment[i++];
      continue;
    }
    if (!buffer.empty()) parts.push_back(PatternPart{false, std::move(buffer)});
    // The moved-from buffer is valid but unspecified, so it is cleared before the next literal
    // gathers.
    buffer.clear();
    std::size_t close = segment.find('}', i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    std::string name(segment.substr(i + 1, close - i - 1));
    // Two adjacent parameters count as one: the second name is dropped.
    if (parts.empty() || !parts.back().is_param) parts.push_back(PatternPart{true, std::move(name)});
    i = close + 1;
  }
  if (!buffer.empty()) parts.push_back(PatternPart{false, std::move(buffer)});
  // Only a piece that reduces to one parameter becomes a param, "{a}{b}" included once "b" is
  // dropped; any literal text beside it keeps the pattern form.
  if (parts.size() == 1 && parts.front().is_param) {
    result.kind = TemplateSegment::Kind::param;
    result.text = std::move(parts.front().text);
  } else {
    result.kind = TemplateSegment::Kind::pattern;
    result.parts = std::move(parts);
  }
  return result;
}

// Matches the parts from `index` on against the rest of one path piece. A failure at a given
// (part, offset) does not depend on the values collected before it, so each such pair is tried
// once: `failed` remembers them, which keeps the search polynomial however the literals repeat.
class PatternMatcher {
 public:
  // One flag per (part index 0..parts.size(), offset 0..piece.size()) pair: 3 parts and a 4-byte
  // piece give 4 * 5 = 20 flags.
  PatternMatcher(const std::vector<PatternPart>& parts, std::string_view piece, std::vector<Param>& params)
      : parts_(parts),
        piece_(piece),
        params_(params),
        failed_((parts.size() + 1) * (piece.size() + 1), false) {}

  bool match(std::size_t index, std::size_t offset) {
    // Row-major key: with a 4-byte piece, part 2 at offset 3 is 2 * 5 + 3 = 13. Offsets never pass
    // the piece size, because each step advances only over text it has matched.
    std::size_t key = index * (piece_.size() + 1) + offset;
    if (failed_[key]) return false;
    // Only failures are recorded; a success returns true up the whole chain and ends the search.
    if (!attempt(index, offset)) {
      failed_[key] = true;
      return false;
    }
    return true;
  }

 private:
  bool attempt(std::size_t index, std::size_t offset) {
    std::string_view text = piece_.substr(offset);
    if (index == parts_.size()) return text.empty();
    const PatternPart& part = parts_[index];
    if (!part.is_param) {
      if (!text.starts_with(part.text)) return false;
      return match(index + 1, offset + part.text.size());
    }
    if (index + 1 == parts_.size()) {
      if (text.empty()) return false;
      params_.push_back(Param{part.text, text});
      return true;
    }
    const PatternPart& next = parts_[index + 1];
    if (next.is_param) return false;  // adjacent parameters cannot be split
    if (next.text.empty()) return match(index + 1, offset);
    // Shortest value first: the value holds at least one character.
    for (std::size_t at = text.find(next.text, 1); at != std::string_view::npos;
         at = text.find(next.text, at + 1)) {
      // A failed deeper attempt may have pushed values, this one included; shrinking back to mark
      // drops them before the next occurrence is tried. For example, "{a}.{b}" against "x.y.z"
      // tries the '.' at 1 first, so a is "x" and the final b takes "y.z".
      std::size_t mark = params_.size();
      params_.push_back(Param{part.text, text.substr(0, at)});
      if (match(index + 2, offset + at + next.text.size())) return true;
      params_.resize(mark);
    }
    return false;
  }

  const std::vector<PatternPart>& parts_;
  std::string_view piece_;
  std::vector<Param>& params_;
  std::vector<bool> failed_;
};

bool match_parts(const std::vector<PatternPart>& parts, std::string_view piece, std::vector<Param>& params) {
  return PatternMatcher(parts, piece, params).match(0, 0);
}

bool same_parts(const std::vector<PatternPart>& a, const std::vector<PatternPart>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].is_param != b[i].is_param || (!a[i].is_param && a[i].text != b[i].text)) return false;
  }
  return true;
}

}  // namespace

// The fragment runs from '#' to the next '/'. A '/' just before the '#' is dropped so that the
// joined halves are separated by exactly one slash.
std::optional<std::string> fold_fragment_path(std::string_view text) {
  std::size_t hash = text.find('#');
  if (hash == std::string_view::npos) return std::nullopt;
  std::string_view before = text.substr(0, hash);
  std::size_t slash = text.find('/', hash + 1);
  if (slash == std::string_view::npos) return std::string(before);
  if (!before.empty() && before.back() == '/') before.remove_suffix(1);
  std::string folded(before);
  folded += '/';
  folded += text.substr(slash + 1);
  return folded;
}

// Splits at every '/', so a leading '/' yields an empty first literal segment: "/pets/{id}" gives
// "", "pets", {id}. A piece that fails to parse fails the whole template.
std::optional<std::vector<TemplateSegment>> parse_path_template(std::string_view text) {
  std::vector<TemplateSegment> segments;
  std::size_t start = 0;
  while (true) {
    std::size_t slash = text.find('/', start);
    std::string_view segment =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    auto parsed = parse_segment(segment);
    if (!parsed) return std::nullopt;
    segments.push_back(std::move(*parsed));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

bool match_template_segments(const std::vector<TemplateSegment>& segments, std::string_view text,
                             std::vector<Param>& params) {
  std::size_t start = 0;
  // Turns false once the text's last piece is taken. A segment left after that fails the match,
  // and text left after the last segment makes the final return false.
  bool pieces_left = true;
  for (const TemplateSegment& segment : segments) {
    if (!pieces_left) return false;
    std::size_t slash = text.find('/', start);
    std::string_view piece =
        text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (slash == std::string_view::npos) {
      pieces_left = false;
    } else {
      start = slash + 1;
    }
    switch (segment.kind) {
      case TemplateSegment::Kind::literal:
        if (piece != segment.text) return false;
        break;
      case TemplateSegment::Kind::param:
        if (piece.empty()) return false;
        params.push_back(Param{segment.text, piece});
        break;
      case TemplateSegment::Kind::pattern:
        if (!match_parts(segment.parts, piece, params)) return false;
        break;
    }
  }
  return !pieces_left;
}

// Parameter names are ignored at every level, inside patterns too, while literal text must be
// equal.
bool same_template_shape(const std::vector<TemplateSegment>& a, const std::vector<TemplateSegment>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind) return false;
    switch (a[i].kind) {
      case TemplateSegment::Kind::literal:
        if (a[i].text != b[i].text) return false;
        break;
      case TemplateSegment::Kind::param:
        break;
      case TemplateSegment::Kind::pattern:
        if (!same_parts(a[i].parts, b[i].parts)) return false;
        break;
    }
  }
  return true;
}

}  // namespace vt::router
