#include "core/reports/html_escape.h"

namespace vt::core::reports {

void escape_html_text(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::string_view replacement;
    switch (text[i]) {
      case '"':
        replacement = "&quot;";
        break;
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      default:
        continue;
    }
    out.append(text.data() + run_start, i - run_start);
    out += replacement;
    run_start = i + 1;
  }
  out.append(text.data() + run_start, text.size() - run_start);
}

void escape_html_content(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    std::string_view replacement;
    std::size_t length = 1;
    switch (text[i]) {
      case '&':
        replacement = "&amp;";
        break;
      case '<':
        replacement = "&lt;";
        break;
      case '>':
        replacement = "&gt;";
        break;
      case '\xC2':  // U+00A0 is the two bytes C2 A0
        if (i + 1 < text.size() && text[i + 1] == '\xA0') {
          replacement = "&nbsp;";
          length = 2;
          break;
        }
        ++i;
        continue;
      default:
        ++i;
        continue;
    }
    out.append(text.data() + run_start, i - run_start);
    out += replacement;
    i += length;
    run_start = i;
  }
  out.append(text.data() + run_start, text.size() - run_start);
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
