// A schema printed as indented JSON, one record per line, each line carrying a copy of the
// keyword-coverage entry found under its JSON pointer. The HTML report turns the lines into
// table rows; lines of example and default values, annotations, discriminators and extension
// members are left out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jcover/keyword_map.h"
#include "json/value.h"

namespace vt::jcover {

// The text of a printed line: either a slice of a static bracket run (lines made only of
// indentation and "[", "]", "{", "}", "],", "},") or an owned copy. Readers see only `view()`.
class LineText {
 public:
  LineText() = default;
  // `text` must have static storage duration.
  static LineText shared(std::string_view text) {
    LineText result;
    result.shared_ = text;
    result.is_shared_ = true;
    return result;
  }
  static LineText owned(std::string text) {
    LineText result;
    result.owned_ = std::move(text);
    return result;
  }

  std::string_view view() const { return is_shared_ ? shared_ : std::string_view(owned_); }
  bool is_shared() const { return is_shared_; }

 private:
  std::string_view shared_;
  std::string owned_;
  bool is_shared_ = false;
};

// For bracket lines, the shared text of `indent` spaces followed by `bracket` ("[", "]", "{",
// "}", "]," or "},"); nullopt when the indentation exceeds the static run or the bracket is none
// of these.
std::optional<LineText> shared_bracket_line(std::size_t indent, std::string_view bracket);

struct AnnotatedLine {
  LineText text;  // indentation, content and a trailing "," where JSON puts one; no line break
  std::optional<KeywordEntry> entry;  // the map's entry under the line's pointer, when it has one

  std::string_view view() const { return text.view(); }
};

// Prints `schema` with two-space indentation and attaches to every line the entry that `map`
// holds under the line's pointer (relative to the schema root, "" for the root). The map must
// have been built from this very value. Never fails.
std::vector<AnnotatedLine> serialize_with_coverage(const json::Value& schema, const KeywordMap& map);

}  // namespace vt::jcover
