// The fixed pieces of the HTML report page, each copied into the page as one block. Their texts
// are the files of assets/, compiled in by scripts/embed_html_assets.py at build time.
#pragma once

#include <string_view>

namespace vt::core::reports {

// The inline style sheet (dark theme, filter and accordion mechanics), without <style> tags.
std::string_view html_style_sheet();
// "<svg style="display:none" ...><defs>\n", one symbol per line, "</defs></svg>".
std::string_view html_icon_sprite();
// The inline script, without <script> tags.
std::string_view html_script();

}  // namespace vt::core::reports
