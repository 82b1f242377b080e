#include "core/reports/html_escape.h"

namespace vt::core::reports {

namespace {

// What replaces the character at a position, and how many bytes it stands for; an empty text
// replaces nothing.
struct Replacement {
  std::string_view text;
  std::size_t length = 1;
};

// Appends `text` with the characters that `replacement_at(text, i)` names replaced, copying the
// runs between them in one piece.
template <typename ReplacementAt>
void append_escaped(std::string& out, std::string_view text, ReplacementAt replacement_at) {
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const Replacement replacement = replacement_at(text, i);
    if (replacement.text.empty()) {
      ++i;
      continue;
    }
    out.append(text.data() + run_start, i - run_start);
    out += replacement.text;
    i += replacement.length;
    run_start = i;
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

// The characters that are markup wherever they stand.
Replacement markup_replacement(char c) {
  switch (c) {
    case '&':
      return {"&amp;"};
    case '<':
      return {"&lt;"};
    case '>':
      return {"&gt;"};
    default:
      return {};
  }
}

}  // namespace

void escape_html_text(std::string& out, std::string_view text) {
  append_escaped(out, text, [](std::string_view text, std::size_t i) {
    return text[i] == '"' ? Replacement{"&quot;"} : markup_replacement(text[i]);
  });
}

void escape_html_content(std::string& out, std::string_view text) {
  append_escaped(out, text, [](std::string_view text, std::size_t i) {
    // U+00A0 is the two bytes C2 A0.
    if (text[i] == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') return Replacement{"&nbsp;", 2};
    return markup_replacement(text[i]);
  });
}

void highlight_path_template(std::string& out, std::string_view path_template) {
  std::string_view rest = path_template;
  while (true) {
    const std::size_t open = rest.find('{');
    const std::size_t close = open == std::string_view::npos ? open : rest.find('}', open + 1);
    if (close == std::string_view::npos) break;
    escape_html_content(out, rest.substr(0, open));
    out += "<span class=\"var\">";
    escape_html_content(out, rest.substr(open, close - open + 1));
    out += "</span>";
    rest.remove_prefix(close + 1);
  }
  escape_html_content(out, rest);
}

}  // namespace vt::core::reports
