// The text escapers of the HTML report and the path-template highlighter. All append to the
// page's output text and copy runs of characters that need no escape in one piece.
#pragma once

#include <string>
#include <string_view>

namespace vt::core::reports {

// For attribute values (and component names): '"', '&', '<', '>' become "&quot;", "&amp;",
// "&lt;", "&gt;"; everything else, the single quote included, is copied.
void escape_html_text(std::string& out, std::string_view text);

// For element text: '&', '<', '>' become "&amp;", "&lt;", "&gt;" and U+00A0 becomes "&nbsp;";
// quotes and everything else are copied.
void escape_html_content(std::string& out, std::string_view text);

// The template as element text with every "{...}" wrapped in <span class="var">: "/users/{id}"
// gives "/users/<span class="var">{id}</span>". A "{" without a later "}" stays plain text.
void highlight_path_template(std::string& out, std::string_view path_template);

}  // namespace vt::core::reports
