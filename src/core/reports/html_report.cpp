/*
 * Builds the whole HTML report into one string held by an HtmlPage. write_html_report writes the
 * head, the header and the metric cards, then calls write_operation_accordion for every method of
 * every path item. Those calls fill the page's counters and groups but leave page.out unchanged.
 * Only once every accordion has been counted is the tools block, whose filter chips show those
 * counters, spliced in after the cards. The sorted groups and the footer follow. The page and its
 * counters live for this one call only.
 */
#include "core/reports/html_report.h"

#include "core/reports/html_assets.h"
#include "core/reports/html_cards.h"
#include "core/reports/html_escape.h"
#include "core/reports/html_format.h"
#include "core/reports/html_operations.h"
#include "core/reports/html_page.h"
#include "core/reports/report_model.h"
#include "core/reports/statistics.h"

namespace vt::core::reports {

namespace {

// Origins for the web font. Both get a preconnect hint, and the first is also the base of the
// style sheet link.
constexpr std::string_view kFontStyleOrigin = "https://fonts.googleapis.com";
constexpr std::string_view kFontFileOrigin = "https://fonts.gstatic.com";

// Inline SVG used as the page icon inside a data URL. Each "%23" is a percent-encoded "#", since a
// raw "#" would end the URL as a fragment.
constexpr std::string_view kPageIcon =
    "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'>"
    "<rect x='2' y='4.5' width='20' height='3' rx='1.5' fill='%2351cd78'/>"
    "<rect x='2' y='10.5' width='14' height='3' rx='1.5' fill='%23f5b74c'/>"
    "<rect x='2' y='16.5' width='9' height='3' rx='1.5' fill='%23f76f61'/></svg>";

// Used only to size the output buffer: one operation per entry of each path item's method table.
std::size_t operation_count(const CoverageModel& model) {
  std::size_t count = 0;
  for (const PathItem& item : model.paths) count += item.methods.size();
  return count;
}

// Only the title goes through escaping here; the style sheet, icon sprite and constants are
// written as they are. The body starts with all three show attributes set, matching the three
// coverage chips that tools_block writes in the pressed state.
void write_head(std::string& out, std::string_view title) {
  out +=
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n    <meta charset=\"UTF-8\">\n    <meta "
      "name=\"viewport\" "
      "content=\"width=device-width, initial-scale=1.0\">\n    <title>";
  escape_html_content(out, title);
  append_all(out, "</title>\n    <link rel=\"icon\" href=\"data:image/svg+xml,", kPageIcon,
             "\" type=\"image/svg+xml\">\n    <link rel=\"preconnect\" href=\"", kFontStyleOrigin,
             "\">\n    <link rel=\"preconnect\" href=\"", kFontFileOrigin,
             "\" crossorigin>\n    <link href=\"", kFontStyleOrigin,
             "/css2?family=Poppins:ital,wght@0,300;0,400;0,500;0,600;0,700;1,400;1,700&display=swap\" "
             "rel=\"stylesheet\">\n    <style>\n",
             html_style_sheet(),
             "\n</style></head>\n<body data-show-covered data-show-partial data-show-uncovered>\n",
             html_icon_sprite(), "\n");
}

// The time element carries the machine form in data-iso and the display form as its text. The
// "rel" span is left empty here.
void write_header(std::string& out, std::string_view title, WallTime now) {
  out +=
      "    <header class=\"container\">\n        <div class=\"header-title\">\n            <div "
      "class=\"logotype\"><svg class=\"vm-header-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\"><use "
      "href='#vm-mark'/></svg>";
  escape_html_content(out, title);
  append_all(
      out,
      "\n            </div>\n            <div class=\"subtitle\">API Coverage Report</div>\n        </div>\n"
      "        <div class=\"time\" data-iso=\"",
      html_machine_time(now),
      "\">\n            <span class=\"rel\"></span>\n            <span class=\"abs\">",
      html_display_time(now),
      "</span>\n        </div>\n    </header>\n\n    <div class=\"container\">\n            <div "
      "class=\"charts\">\n");
}

// Every chip written here starts pressed: class "on" and aria-pressed true. The filter name serves
// as both a class and a data-filter value.
void append_chip(std::string& out, std::string_view filter, std::string_view label, std::uint32_t count) {
  append_all(out, "                    <button type=\"button\" class=\"filter-chip ", filter,
             " on\" data-filter=\"", filter,
             "\" aria-pressed=\"true\">\n                        <span class=\"dot\"></span>", label,
             "<span class=\"ct\">");
  append_decimal(out, count);
  out += "</span>\n                    </button>";
}

// Built as a separate string because its chip counts are final only after every accordion has been
// written; write_html_report splices it in afterwards. The deprecated chip appears only when at
// least one operation is deprecated, and unlike the coverage chips it starts unpressed.
std::string tools_block(const HtmlPage& page) {
  std::string out;
  out.reserve(2048);
  out +=
      "<div class=\"coverage-tools\">\n"
      "                <div class=\"search-bar\">\n"
      "                    <svg class=\"search-icon\" width=\"13\" height=\"13\" aria-hidden=\"true\"><use "
      "href=\"#icon-search\"/></svg>\n"
      "                    <label for=\"search-input\" class=\"sr-only\">Search</label>\n"
      "                    <input type=\"text\" id=\"search-input\" class=\"search-input\" "
      "placeholder=\"Search "
      "operations...\" />\n"
      "                    <button type=\"button\" class=\"clear-btn\" aria-label=\"Clear search\">\n"
      "                        <svg width=\"10\" height=\"10\"><use href=\"#icon-close\"/></svg>\n"
      "                    </button>\n"
      "                </div>\n"
      "                <div class=\"filter-group\" role=\"group\" aria-label=\"Coverage filters\">\n"
      "                    <span class=\"filter-group-label\">Show</span>\n";
  append_chip(out, "covered", "Covered", page.covered);
  out.push_back('\n');
  append_chip(out, "partial", "Partial", page.partial);
  out.push_back('\n');
  append_chip(out, "uncovered", "Uncovered", page.uncovered);
  if (page.deprecated > 0) {
    out +=
        "\n                    <span class=\"filter-divider\" aria-hidden=\"true\"></span>\n"
        "                    <button type=\"button\" class=\"filter-chip deprecated\" "
        "data-filter=\"deprecated\" "
        "aria-pressed=\"false\">\n"
        "                        <span class=\"dot\"></span>Deprecated<span class=\"ct\">";
    append_decimal(out, page.deprecated);
    out += "</span>\n                    </button>";
  }
  out +=
      "\n                </div>\n"
      "                <button type=\"button\" class=\"toggle-all-btn\" id=\"toggle-all\">\n"
      "                    <svg id=\"toggle-icon\" class=\"toggle-icon\" width=\"13\" height=\"13\"><use "
      "href=\"#icon-arrow\"/></svg>\n"
      "                    <span id=\"toggle-text\">Expand all</span>\n"
      "                </button>\n"
      "            </div>\n"
      "            <div id=\"empty-state\" class=\"empty-state\" style=\"display:none\">\n"
      "                <b id=\"empty-state-title\">Nothing to show</b>\n"
      "                <span id=\"empty-state-msg\">Turn on at least one filter to see operations.</span>\n"
      "            </div>\n";
  return out;
}

// Closes the page. The inline script from html_script is appended after the footer, just before
// the body ends.
void write_footer(std::string& out) {
  append_all(
      out, "</div></div>\n<footer class=\"report-footer\">\n    <a href=\"", kFeedbackUrl,
      "\" target=\"_blank\" rel=\"noopener\">Help improve Veldmark: Share feedback</a>\n    <a href=\"",
      kProductUrl,
      "\" target=\"_blank\" rel=\"noopener\" class=\"report-footer-brand\">\n        <svg "
      "class=\"vm-footer-mark\" aria-hidden=\"true\" viewBox=\"0 0 24 24\"><use href='#vm-mark'/></svg>\n"
      "        Veldmark <span class=\"report-footer-version\">v",
      kVeldmarkVersion, "</span>\n    </a>\n</footer>\n<script>", html_script(), "</script></body></html>");
}

}  // namespace

// Fractions of a second are dropped by zeroing the nanoseconds part before formatting.
std::string html_machine_time(WallTime time) { return format_generated_at(WallTime{time.seconds, 0}); }

// Derived from the machine form: a trailing "Z" is removed and the first "T" becomes a space.
std::string html_display_time(WallTime time) {
  std::string text = html_machine_time(time);
  if (text.ends_with('Z')) text.pop_back();
  const std::size_t t = text.find('T');
  if (t != std::string::npos) text[t] = ' ';
  return text;
}

std::string write_html_report(const CoverageModel& model, const HtmlReportOptions& options, WallTime now) {
  // The cards' statistics come straight from the model, because the page counters are still zero
  // at this point.
  const CoverageStatistics statistics = compute_statistics(model.paths);
  HtmlPage page(options);
  std::string& out = page.out;
  // The initial capacity is 32 KiB plus 4 KiB per operation; for example, 10 operations reserve
  // 32768 + 40960 = 73728 bytes.
  out.reserve(32768 + 4096 * operation_count(model));
  write_head(out, options.title);
  write_header(out, options.title, now);
  write_metric_cards(out, statistics);
  // The tools block must sit right after the cards, but its counts are known only after the loop,
  // so the offset is remembered now.
  const std::size_t insertion_point = out.size();

  for (const PathItem& item : model.paths) {
    std::size_t position = 0;
    // position restarts at 0 for each path item. Each accordion goes into a group and bumps the
    // page counters, not into out.
    while (auto entry = next_method_operation(item.methods, position)) {
      write_operation_accordion(page, item, entry->first, *entry->second);
    }
  }

  // Because the accordions left out unchanged, the remembered offset still equals its end, so the
  // block lands directly after the cards.
  out.insert(insertion_point, tools_block(page));
  out += "<div class=\"operation-list\">";
  write_operation_groups(page);
  out += "</div>";
  write_footer(out);
  // Moving the buffer out avoids copying the whole page; page is not used afterwards.
  return std::move(page.out);
}

std::string write_html_report(const CoverageModel& model, const HtmlReportOptions& options) {
  return write_html_report(model, options, wall_clock_now());
}

}  // namespace vt::core::reports
