// The HTML report page: frame, metric cards, tools, operation accordions and groups, and a page
// for a real document after recorded traffic.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/load/model_loader.h"
#include "core/reports/html_cards.h"
#include "core/reports/html_format.h"
#include "core/reports/html_operations.h"
#include "core/trace/state.h"
#include "html_fixture.h"
#include "test_support.h"
#include "yaml/reader.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::reports;
using namespace vt::core::reports::testing;

namespace {

// The accordion of the n-th operation (1-based, model order), header and body.
std::string accordion(const std::string& page, int number) {
  // The closing quote and bracket are part of the marker, so looking for operation 1 cannot match
  // the checkbox of operation 10 or 11. Numbers are 1-based and follow model order, not the order
  // in which accordions appear on the page.
  const std::string marker = "<input type=\"checkbox\" id=\"acc-toggle" + std::to_string(number) + "\">";
  const std::size_t at = page.find(marker);
  // An absent operation gives an empty string, so callers can check for it with empty() instead of
  // getting a substring of the whole page.
  if (at == std::string::npos) return {};
  // The search runs backwards from the checkbox to the nearest accordion opening that starts a
  // line. That opening sits just before the checkbox.
  const std::size_t start = page.rfind("\n<div class=\"accordion\"", at);
  // The end marker is the run that closes op-detail, accordion-content and the accordion itself.
  // It is the first such run after the checkbox.
  const std::size_t end = page.find("\n</div></div>\n</div>", at);
  // The 20 is the length of the end marker: newline, two closing divs, newline, closing div. The
  // slice therefore includes the closing markup, which is why later tests can check ends_with on
  // it.
  return page.substr(start, end + 20 - start);
}

// The header is everything before the content div. If that div is missing, find returns npos and
// substr keeps the whole accordion.
std::string header_of(const std::string& page, int number) {
  const std::string text = accordion(page, number);
  return text.substr(0, text.find("<div class=\"accordion-content\">"));
}

}  // namespace

// Each row pins four outputs for one covered/total pair. Examples: 2/3 gives exact
// 66.66666666666666 and big text 66.6, so the big text is cut to one decimal rather than rounded.
// Only exactly 0 and 100 drop the decimal, while 1000/100000 gives "1.0". A zero total gives the
// neutral state and an em dash.
TEST(HtmlCards, CellStatesAndTexts) {
  struct Case {
    std::uint64_t covered;
    std::uint64_t total;
    std::string state_class;
    std::string pct;
    std::string big;
    std::string sub;
  };
  // The last four rows pin where the count text switches separator. 123 of 56789 and 999 of 99999
  // keep "of", while 1234 / 56789 and 1000 / 100000 use a slash.
  const std::vector<Case> cases = {
      {3, 10, "state-partial", "30", "30.0", "3 of 10 called"},
      {10, 10, "state-covered", "100", "100", "10 of 10 called"},
      {0, 10, "state-uncovered", "0", "0", "no operations called"},
      {0, 0, "state-neutral", "0", "\u2014", "not declared"},
      {2, 3, "state-partial", "66.66666666666666", "66.6", "2 of 3 called"},
      {1, 3, "state-partial", "33.33333333333333", "33.3", "1 of 3 called"},
      {123, 56789, "state-partial", "0.2165912412615119", "0.2", "123 of 56789 called"},
      {1234, 56789, "state-partial", "2.1729560302171196", "2.1", "1234 / 56789 called"},
      {1000, 100000, "state-partial", "1", "1.0", "1000 / 100000 called"},
      {999, 99999, "state-partial", "0.999009990099901", "0.9", "999 of 99999 called"},
  };
  // Each failure message streams covered/total, so the failing row can be told apart in a table
  // where several rows share a state.
  for (const Case& c : cases) {
    // The third argument is the verb appended to "x of y". The fourth replaces the whole count
    // text when nothing is covered, as the 0/10 row shows; a zero total yields "not declared"
    // instead.
    const HtmlCellState cell = html_cell_state(c.covered, c.total, "called", "no operations called");
    EXPECT_EQ(cell.state_class, c.state_class) << c.covered << "/" << c.total;
    // The exact percent is printed at round-trip precision. The group summary further down expects
    // 66.66666666666667 for two of three, so card and group percentages do not come out of the
    // same arithmetic.
    EXPECT_EQ(plain_number_text(cell.exact_percent), c.pct) << c.covered << "/" << c.total;
    EXPECT_EQ(html_percent_text(cell), c.big) << c.covered << "/" << c.total;
    EXPECT_EQ(cell_counts_text(cell), c.sub) << c.covered << "/" << c.total;
  }
}

// Only the operations counts are set, so the first card is partial at 30. The next card, with zero
// totals, is neutral with --pct 0. The comparison covers exact indentation and line breaks, so any
// whitespace change in the card template breaks it.
TEST(HtmlCards, CardMarkup) {
  CoverageStatistics statistics;
  statistics.operations.seen = 3;
  statistics.operations.total = 10;
  std::string out;
  // write_metric_cards appends to the string it is given, so out must start empty for starts_with
  // to hold.
  write_metric_cards(out, statistics);
  EXPECT_TRUE(out.starts_with(
      "                <div class=\"mc magnitude state-partial\" style=\"--pct: 30\">\n"
      "                    <div class=\"mc-head\">\n"
      "                        <span class=\"mc-title\">Operations</span>\n"
      "                        <span class=\"mc-state\"></span>\n"
      "                    </div>\n"
      "                    <div class=\"mc-desc\">Operations called at least once</div>\n"
      "                    <div class=\"mc-body\">\n"
      "                        <div class=\"mc-arc\"></div>\n"
      "                        <div class=\"mc-num\">\n"
      "                            <span class=\"big\">30.0<span class=\"unit\">%</span></span>\n"
      "                            <span class=\"sub\">3 of 10 called</span>\n"
      "                        </div>\n"
      "                    </div>\n"
      "                    <div class=\"mc-accent\"><span class=\"fill\"></span></div>\n"
      "                </div>\n\n"
      "                <div class=\"mc magnitude state-neutral\" style=\"--pct: 0\">\n"))
      << out;
  // The last card's closing div is followed by the closing div of the charts container and a blank
  // line.
  EXPECT_TRUE(out.ends_with("                </div>\n            </div>\n\n"));
  // Five cards are written whatever the statistics hold; the loop below checks each title once.
  EXPECT_EQ(occurrences(out, "class=\"mc magnitude"), 5u);
  for (const char* title : {"Operations", "Parameters", "Keywords", "Examples", "Responses"}) {
    EXPECT_NE(out.find(std::string("<span class=\"mc-title\">") + title + "</span>"), std::string::npos)
        << title;
  }
}

// An empty model still renders the full page. All five cards are neutral, all three state chips
// count 0, and the operation list is empty.
TEST(HtmlPage, ModelWithoutOperations) {
  const std::string page = page_of(CoverageModel{});
  EXPECT_TRUE(
      page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n    <meta charset=\"UTF-8\">\n"));
  EXPECT_TRUE(page.ends_with("</script></body></html>"));
  // With nothing declared, every card shows the em dash and "not declared". That makes the count
  // equal to the number of cards.
  EXPECT_EQ(occurrences(page, "<span class=\"big\">\u2014<span class=\"unit\">%</span></span>"), 5u);
  EXPECT_EQ(occurrences(page, "<span class=\"sub\">not declared</span>"), 5u);
  // Exactly three counters: covered, partial and uncovered. The deprecated chip is left out when
  // no operation is deprecated, which the next line confirms.
  EXPECT_EQ(occurrences(page, "<span class=\"ct\">0</span>"), 3u);
  EXPECT_EQ(page.find("data-filter=\"deprecated\""), std::string::npos);
  // An empty operation list is closed at once by the container divs and followed by the footer,
  // with no group markup in between.
  EXPECT_NE(page.find("<div class=\"operation-list\"></div></div></div>\n<footer class=\"report-footer\">"),
            std::string::npos);
  // The body starts with all three state filters shown and without data-show-deprecated. The icon
  // sprite sheet comes straight after it.
  EXPECT_NE(
      page.find("<body data-show-covered data-show-partial data-show-uncovered>\n<svg style=\"display:none\" "
                "xmlns=\"http://www.w3.org/2000/svg\"><defs>\n<symbol id=\"icon-arrow\""),
      std::string::npos);
  EXPECT_NE(page.find("</defs></svg>\n    <header class=\"container\">\n"), std::string::npos);
  // Every icon and the mark used by the header and footer must be defined exactly once, or the use
  // href references would resolve ambiguously.
  for (const char* icon : {"icon-arrow", "icon-ref", "icon-tooltip", "icon-close", "icon-checkbox-unchecked",
                           "icon-checkbox-checked", "icon-check", "icon-half", "icon-x", "icon-copy",
                           "icon-search", "vm-mark"}) {
    EXPECT_EQ(occurrences(page, std::string("<symbol id=\"") + icon + "\""), 1u) << icon;
  }
}

// The expected timestamp matches only because page_of yields the same time on every call, which
// the time-zone test below also relies on.
TEST(HtmlPage, HeaderToolsAndFooterText) {
  const std::string page = page_of(CoverageModel{});
  // With no title option, the default title appears both in the title element and next to the
  // inline favicon.
  EXPECT_NE(page.find("<title>Veldmark Report</title>\n    <link rel=\"icon\" href=\"data:image/svg+xml,<svg "
                      "xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><rect x='2' y='4.5' width='20' "
                      "height='3' rx='1.5' fill='%2351cd78'/>"),
            std::string::npos);
  // The style sheet is inlined inside head and runs up to the body tag, so the page needs no
  // external files.
  EXPECT_NE(page.find("\n    <style>\n:root {"), std::string::npos);
  EXPECT_NE(page.find("\n</style></head>\n<body "), std::string::npos);
  // Header layout: the logotype with the mark symbol, the subtitle, and a time block. The relative
  // span is left empty, and the absolute span holds the display form of the machine timestamp in
  // data-iso.
  EXPECT_NE(
      page.find("    <header class=\"container\">\n"
                "        <div class=\"header-title\">\n"
                "            <div class=\"logotype\"><svg class=\"vm-header-mark\" aria-hidden=\"true\" "
                "viewBox=\"0 0 24 24\"><use href='#vm-mark'/></svg>Veldmark Report\n"
                "            </div>\n"
                "            <div class=\"subtitle\">API Coverage Report</div>\n"
                "        </div>\n"
                "        <div class=\"time\" data-iso=\"2025-03-01T09:05:07Z\">\n"
                "            <span class=\"rel\"></span>\n"
                "            <span class=\"abs\">2025-03-01 09:05:07</span>\n"
                "        </div>\n"
                "    </header>\n"
                "\n"
                "    <div class=\"container\">\n"
                "            <div class=\"charts\">\n"
                "                <div class=\"mc "),
      std::string::npos);
  // The tools block follows the cards. On first render all three chips are on with aria-pressed
  // true, counts are 0 for an empty model, and the empty-state box is hidden.
  EXPECT_NE(
      page.find(
          "            </div>\n\n<div class=\"coverage-tools\">\n"
          "                <div class=\"search-bar\">\n"
          "                    <svg class=\"search-icon\" width=\"13\" height=\"13\" "
          "aria-hidden=\"true\"><use "
          "href=\"#icon-search\"/></svg>\n"
          "                    <label for=\"search-input\" class=\"sr-only\">Search</label>\n"
          "                    <input type=\"text\" id=\"search-input\" class=\"search-input\" "
          "placeholder=\"Search operations...\" />\n"
          "                    <button type=\"button\" class=\"clear-btn\" aria-label=\"Clear search\">\n"
          "                        <svg width=\"10\" height=\"10\"><use href=\"#icon-close\"/></svg>\n"
          "                    </button>\n"
          "                </div>\n"
          "                <div class=\"filter-group\" role=\"group\" aria-label=\"Coverage filters\">\n"
          "                    <span class=\"filter-group-label\">Show</span>\n"
          "                    <button type=\"button\" class=\"filter-chip covered on\" "
          "data-filter=\"covered\" aria-pressed=\"true\">\n"
          "                        <span class=\"dot\"></span>Covered<span class=\"ct\">0</span>\n"
          "                    </button>\n"
          "                    <button type=\"button\" class=\"filter-chip partial on\" "
          "data-filter=\"partial\" aria-pressed=\"true\">\n"
          "                        <span class=\"dot\"></span>Partial<span class=\"ct\">0</span>\n"
          "                    </button>\n"
          "                    <button type=\"button\" class=\"filter-chip uncovered on\" "
          "data-filter=\"uncovered\" aria-pressed=\"true\">\n"
          "                        <span class=\"dot\"></span>Uncovered<span class=\"ct\">0</span>\n"
          "                    </button>\n"
          "                </div>\n"
          "                <button type=\"button\" class=\"toggle-all-btn\" id=\"toggle-all\">\n"
          "                    <svg id=\"toggle-icon\" class=\"toggle-icon\" width=\"13\" height=\"13\"><use "
          "href=\"#icon-arrow\"/></svg>\n"
          "                    <span id=\"toggle-text\">Expand all</span>\n"
          "                </button>\n"
          "            </div>\n"
          "            <div id=\"empty-state\" class=\"empty-state\" style=\"display:none\">\n"
          "                <b id=\"empty-state-title\">Nothing to show</b>\n"
          "                <span id=\"empty-state-msg\">Turn on at least one filter to see "
          "operations.</span>\n"
          "            </div>\n"
          "<div class=\"operation-list\">"),
      std::string::npos);
  // The footer comes right after the list containers close and is followed directly by the inline
  // script.
  EXPECT_NE(
      page.find(
          "</div></div>\n<footer class=\"report-footer\">\n    <a href=\"https://veldmark.dev/feedback\" "
          "target=\"_blank\" rel=\"noopener\">Help improve Veldmark: Share feedback</a>\n    <a "
          "href=\"https://veldmark.dev\" target=\"_blank\" rel=\"noopener\" "
          "class=\"report-footer-brand\">\n        <svg class=\"vm-footer-mark\" aria-hidden=\"true\" "
          "viewBox=\"0 0 24 24\"><use href='#vm-mark'/></svg>\n        Veldmark <span "
          "class=\"report-footer-version\">v0.23.4</span>\n    </a>\n</footer>\n<script>"),
      std::string::npos);
}

// The custom title goes through HTML escaping in both places. Angle brackets and ampersand are
// escaped, while the double quote is kept because it sits in text, not in an attribute.
TEST(HtmlPage, TitleIsEscapedInBothPlaces) {
  HtmlReportOptions options;
  options.title = "<b>&\"";
  const std::string page = page_of(CoverageModel{}, options);
  // Inside the title element the escaped text stands alone.
  EXPECT_NE(page.find("<title>&lt;b&gt;&amp;\"</title>"), std::string::npos);
  // In the header, the escaped title follows the mark and ends the logotype line.
  EXPECT_NE(page.find("<use href='#vm-mark'/></svg>&lt;b&gt;&amp;\"\n"), std::string::npos);
  // The raw sequence must appear nowhere, which shows that no unescaped copy of the title leaks
  // into the page.
  EXPECT_EQ(page.find("<b>&"), std::string::npos);
}

// A zone with a non-zero offset from UTC would shift the rendered time if the code used local
// time. The test proves both formats come out in UTC.
TEST(HtmlPage, TimeIsUtcWhateverTheZone) {
  // getenv's pointer may be invalidated by setenv, so the old value is copied into a string first.
  const char* previous = std::getenv("TZ");
  const std::string saved = previous == nullptr ? "" : previous;
  setenv("TZ", "Asia/Kolkata", 1);
  // tzset makes the C library reread TZ; without it the new zone might not take effect.
  tzset();
  const std::string page = page_of(CoverageModel{});
  // TZ is restored before any assertion runs, so a failing expectation cannot leave the zone
  // changed for later tests.
  if (previous == nullptr)
    unsetenv("TZ");
  else
    setenv("TZ", saved.c_str(), 1);
  tzset();
  EXPECT_NE(page.find("data-iso=\"2025-03-01T09:05:07Z\""), std::string::npos);
  EXPECT_NE(page.find("<span class=\"abs\">2025-03-01 09:05:07</span>"), std::string::npos);
  // Minus one second plus 999999999 nanoseconds lies just before the epoch. The fraction is
  // dropped and the second floors to the last second of the day before the epoch, instead of
  // rounding up to the epoch.
  EXPECT_EQ(html_machine_time(WallTime{-1, 999999999}), "1969-12-31T23:59:59Z");
  // The display form uses a space between date and time and has no zone suffix.
  EXPECT_EQ(html_display_time(WallTime{0, 0}), "1970-01-01 00:00:00");
}

// The row state depends on errors, hits, shadowing and keyword fullness. --pct is printed from
// single precision (33.333332 for one third), while the progress text is truncated to an integer.
// A row that was never hit or that has errors is uncovered with --pct 0, yet its progress text
// still reflects keywords.
TEST(HtmlAccordion, RowStatesFromErrorsHitsAndKeywords) {
  struct Case {
    std::string name;
    Operation operation;
    std::string state;
    std::string icon;
    std::string pct;
    std::string progress;
  };
  // Builds a default Operation and applies one edit, so each case states only the fields it
  // changes.
  auto with = [](auto edit) {
    Operation operation;
    edit(operation);
    return operation;
  };
  // Three query keyword entries, the first `full` of them built with keyword(1, 1) and the rest
  // with keyword(0, 0). Two full entries give 2 of 3, which prints as 66.666664 and 66.
  auto three_keywords = [](std::uint64_t full) {
    jcover::KeywordEntries entries;
    for (std::uint64_t i = 0; i < 3; ++i)
      entries["/k" + std::to_string(i)] = i < full ? keyword(1, 1) : keyword(0, 0);
    return parameter(ParameterLocation::query, "q", jcover::KeywordMap(entries));
  };
  std::vector<Case> cases;
  // Errors force the uncovered state and a 0 bar even though the operation was hit; the progress
  // text stays 100 because there are no keywords.
  cases.push_back({"errors beat full keywords", with([](Operation& o) {
                     o.hits = 1;
                     o.errors = {"a\nb"};
                   }),
                   "uncovered", "x", "0", "100"});
  // A shadowed operation that was never hit is shown as partial rather than uncovered.
  cases.push_back({"shadowed and never hit", with([](Operation& o) { o.shadowed_by = "/pets/{petId}"; }),
                   "partial", "half", "100", "100"});
  cases.push_back({"never hit, no parameters", Operation{}, "uncovered", "x", "0", "100"});
  cases.push_back(
      {"hit, no parameters", with([](Operation& o) { o.hits = 1; }), "covered", "check", "100", "100"});
  cases.push_back({"hit, 1 of 3 full", with([&](Operation& o) {
                     o.hits = 1;
                     o.parameters.push_back(three_keywords(1));
                   }),
                   "partial", "half", "33.333332", "33"});
  cases.push_back({"hit, 2 of 3 full", with([&](Operation& o) {
                     o.hits = 1;
                     o.parameters.push_back(three_keywords(2));
                   }),
                   "partial", "half", "66.666664", "66"});
  // Hit but with no full keyword gives uncovered and 0 in both places, so a hit alone is not
  // enough once keywords exist.
  cases.push_back({"hit, none full", with([&](Operation& o) {
                     o.hits = 1;
                     o.parameters.push_back(three_keywords(0));
                   }),
                   "uncovered", "x", "0", "0"});
  cases.push_back({"never hit, keywords full",
                   with([&](Operation& o) { o.parameters.push_back(three_keywords(3)); }), "uncovered", "x",
                   "0", "100"});
  // Each case gets its own single-operation model, so its row is always accordion 1.
  for (Case& c : cases) {
    CoverageModel model;
    // add_operation returns a reference into the model, which the case's operation then replaces
    // wholesale.
    add_operation(model, "/p", http::Method::get) = std::move(c.operation);
    const std::string page = page_of(model);
    const std::string header = header_of(page, 1);
    EXPECT_NE(header.find("data-covered=\"" + c.state + "\">"), std::string::npos) << c.name << header;
    EXPECT_NE(header.find("class=\"accordion-header magnitude state-" + c.state +
                          "\" style=\"--pct: " + c.pct + "\""),
              std::string::npos)
        << c.name << header;
    EXPECT_NE(header.find("<use href=\"#icon-" + c.icon + "\"/>"), std::string::npos) << c.name;
    EXPECT_NE(header.find("<span class=\"progress-text\">" + c.progress + "<span class=\"unit\">%</span>"),
              std::string::npos)
        << c.name;
    // The chip named after the row's state must be rendered on, with aria-pressed true.
    EXPECT_NE(page.find("data-filter=\"" + c.state +
                        "\" aria-pressed=\"true\">\n                        <span "
                        "class=\"dot\"></span>"),
              std::string::npos);
  }
}

// Of the two keyword entries, the "/$ref" one is not counted: the stack shows 1 keyword and
// progress is 100 with only "/type" full. Singular labels are used for a count of one.
TEST(HtmlAccordion, HeaderMarkup) {
  CoverageModel model;
  Operation& operation = add_operation(model, "/api/v2/Users/{id}", http::Method::get);
  operation.hits = 2;
  operation.parameters.push_back(parameter(
      ParameterLocation::path, "id", keyword_map({{"/type", keyword(1, 1)}, {"/$ref", keyword(0, 0)}})));
  const std::string page = page_of(model);
  // The expected header ends with the label's closing tag and the indentation before the content
  // div, because header_of cuts right there.
  EXPECT_EQ(
      header_of(page, 1),
      "\n<div class=\"accordion\" data-covered=\"covered\">\n"
      "    <input type=\"checkbox\" id=\"acc-toggle1\">\n"
      "    <label for=\"acc-toggle1\" class=\"accordion-header magnitude state-covered\" style=\"--pct: "
      "100\">\n"
      "        <span class=\"row-status\" aria-hidden=\"true\"><svg width=\"11\" height=\"11\"><use "
      "href=\"#icon-check\"/></svg></span>\n"
      "        <span class=\"method get\">GET</span>\n"
      "        <span class=\"operation path\" data-search=\"/api/v2/Users/{id}\" "
      "title=\"/api/v2/Users/{id}\">"
      "/api/v2/Users/<span class=\"var\">{id}</span></span>\n"
      "        <div class=\"stat-stack\"><span class=\"n\">1</span><span class=\"l\">parameter</span></div>\n"
      "        <div class=\"stat-stack\"><span class=\"n\">1</span><span class=\"l\">keyword</span></div>\n"
      "        <div class=\"coverage-cell\">\n"
      "            <div class=\"progress-bar\"><div class=\"progress-fill\"></div></div>\n"
      "            <span class=\"progress-text\">100<span class=\"unit\">%</span></span>\n"
      "        </div>\n"
      "        <span class=\"accordion-arrow\" aria-hidden=\"true\"><svg width=\"12\" height=\"12\"><use "
      "href=\"#icon-arrow\"/></svg></span>\n"
      "    </label>\n    ");
  // Untagged: grouped by the first meaningful path segment.
  EXPECT_NE(page.find("<details class=\"group\" id=\"group-users\" data-group=\"users\" open>"),
            std::string::npos);
}

// With zero parameters and keywords the stat stacks get the dim class and plural labels.
TEST(HtmlAccordion, StatStacksDimWithoutParametersOrKeywords) {
  CoverageModel model;
  // The method's CSS class is the lowercase name, while the text is uppercase.
  add_operation(model, "/a", http::Method::post).hits = 1;
  const std::string header = header_of(page_of(model), 1);
  EXPECT_NE(
      header.find(
          "<div class=\"stat-stack dim\"><span class=\"n\">0</span><span class=\"l\">parameters</span>"),
      std::string::npos);
  EXPECT_NE(header.find(
                "<div class=\"stat-stack dim\"><span class=\"n\">0</span><span class=\"l\">keywords</span>"),
            std::string::npos);
  EXPECT_NE(header.find("<span class=\"method post\">POST</span>"), std::string::npos);
}

// The error list is sorted, so "alpha" comes before "zeta". CRLF and LF both become a br, and the
// trailing newline adds nothing. Errors come before every section.
TEST(HtmlAccordion, BodyOfACalledOperation) {
  CoverageModel model;
  Operation& operation = add_operation(model, "/items", http::Method::get);
  operation.hits = 1;
  operation.errors = {"zeta\r\nline2\n", "alpha"};
  // For a body parameter the name slot carries the media type.
  operation.parameters.push_back(schema_parameter(ParameterLocation::body, "application/json",
                                                  R"({"type": "object"})",
                                                  keyword_map({{"/type", keyword(1, 1)}})));
  operation.parameters.push_back(schema_parameter(
      ParameterLocation::query, "limit", R"({"example": 3, "type": "integer"})",
      keyword_map({{"/type", keyword(1, 0)}, {"/example", entry_of(EntryKind::example, 1)}})));
  operation.response_coverage.responses.push_back(response("200", 1, 0.01f));
  const std::string body = accordion(page_of(model), 1);
  EXPECT_NE(body.find("<div class=\"accordion-content\"><div class=\"op-detail\"><div "
                      "class=\"op-errors\">alpha<br>zeta<br>line2</div><div class=\"op-section\"><span>Query "
                      "Parameters</span>"),
            std::string::npos)
      << body;
  // Sections in location order, the body last; the first view has the header row.
  EXPECT_LT(body.find("<span>Query Parameters</span>"), body.find("<span>Body</span>"));
  // Two schema views are shown, yet only the first has the header row.
  EXPECT_EQ(occurrences(body, "sv-head"), 1u);
  EXPECT_LT(body.find("<span>Body</span>"), body.find("<span>Responses</span>"));
  EXPECT_LT(body.find("<span>Responses</span>"), body.find("<span>Examples</span>"));
  EXPECT_NE(body.find("<div class=\"op-examples-group-head\"><b>Query</b></div>"), std::string::npos);
  // The accordion extracted by the helper ends with its own closing markup.
  EXPECT_TRUE(body.ends_with("\n</div></div>\n</div>"));
  // Suggestions are off when show_suggestions is not set.
  EXPECT_EQ(body.find("suggestions-section"), std::string::npos);
}

// A never-called operation still lists its declared sections. A header parameter with no keyword
// entries is marked as not covered, and with has_default set the responses section is titled
// "Expected Responses".
TEST(HtmlAccordion, BodyOfAnOperationNeverCalled) {
  CoverageModel model;
  Operation& listed = add_operation(model, "/items", http::Method::get);
  listed.parameters.push_back(
      schema_parameter(ParameterLocation::header, "X-Id", R"({"type": "string"})", {}));
  listed.response_coverage.has_default = true;
  // An operation with nothing declared gets a detail block holding only a newline, as checked
  // below.
  add_operation(model, "/items", http::Method::delete_);
  const std::string page = page_of(model);
  const std::string first = accordion(page, 1);
  EXPECT_NE(first.find("<span>Headers</span><span class=\"op-section-meta bad\">not covered</span>"),
            std::string::npos);
  EXPECT_NE(first.find("<span>Expected Responses</span>"), std::string::npos);
  EXPECT_EQ(first.find("<span>Responses</span>"), std::string::npos);
  EXPECT_NE(accordion(page, 2).find(
                "<div class=\"accordion-content\"><div class=\"op-detail\">\n</div></div>\n</div>"),
            std::string::npos);
}

// Suggestions appear only when the option is on, and only on the operation that was hit. Each
// block follows the section it belongs to. The "550e8400" and "session_id" texts serve only as
// position markers inside the path and cookie suggestions.
TEST(HtmlAccordion, SuggestionsOnlyWhenAskedAndAfterNonEmptySections) {
  CoverageModel model;
  Operation& called = add_operation(model, "/items/{id}", http::Method::get);
  called.hits = 1;
  called.parameters.push_back(schema_parameter(ParameterLocation::path, "id", R"({"type": "string"})", {}));
  called.parameters.push_back(schema_parameter(ParameterLocation::cookie, "s", R"({"type": "string"})", {}));
  Operation& never = add_operation(model, "/items/{id}", http::Method::put);
  never.parameters.push_back(schema_parameter(ParameterLocation::path, "id", R"({"type": "string"})", {}));
  add_operation(model, "/other", http::Method::get).hits = 1;

  EXPECT_EQ(page_of(model).find("<div class=\"suggestions-section\">"), std::string::npos);
  HtmlReportOptions options;
  options.show_suggestions = true;
  const std::string page = page_of(model, options);
  const std::string first = accordion(page, 1);
  // One block for the path section and one for the cookie section; the called operation has no
  // other sections.
  EXPECT_EQ(occurrences(first, "<div class=\"suggestions-section\">"), 2u);
  EXPECT_LT(first.find("<span>Path Parameters</span>"), first.find("550e8400"));
  EXPECT_LT(first.find("550e8400"), first.find("<span>Cookies</span>"));
  EXPECT_LT(first.find("<span>Cookies</span>"), first.find("session_id"));
  // The never-called PUT has a path parameter yet gets no suggestions.
  EXPECT_EQ(accordion(page, 2).find("suggestions-section"), std::string::npos);
  EXPECT_EQ(accordion(page, 3).find("suggestions-section"), std::string::npos);
  // Rules out that the check above passed only because accordion 3 was missing.
  EXPECT_FALSE(accordion(page, 3).empty());
}

// A deprecated operation adds a fourth chip after a divider, turned off with aria-pressed false,
// and marks its row. Rows of operations that are not deprecated carry no such marker.
TEST(HtmlAccordion, DeprecatedOperationsGetAChipAndAreMarked) {
  CoverageModel model;
  add_operation(model, "/old", http::Method::get).deprecated = true;
  add_operation(model, "/new", http::Method::get).hits = 1;
  const std::string page = page_of(model);
  // The "1" just before the divider is the uncovered count, since the deprecated GET was never
  // called.
  EXPECT_NE(
      page.find("<span class=\"ct\">1</span>\n                    </button>\n                    <span "
                "class=\"filter-divider\" aria-hidden=\"true\"></span>\n                    <button "
                "type=\"button\" class=\"filter-chip deprecated\" data-filter=\"deprecated\" "
                "aria-pressed=\"false\">\n                        <span class=\"dot\"></span>Deprecated<span "
                "class=\"ct\">1</span>\n                    </button>\n                </div>\n"),
      std::string::npos);
  const std::string header = header_of(page, 1);
  EXPECT_NE(header.find("<div class=\"accordion\" data-covered=\"uncovered\" data-deprecated=\"true\">"),
            std::string::npos);
  EXPECT_NE(header.find("class=\"accordion-header magnitude state-uncovered deprecated\""),
            std::string::npos);
  // The called, non-deprecated operation's header has no deprecated attribute or class.
  EXPECT_EQ(header_of(page, 2).find("deprecated"), std::string::npos);
  // The body starts without data-show-deprecated, so the style sheet hides the accordion.
  EXPECT_NE(page.find("body:not([data-show-deprecated]) .accordion[data-deprecated=\"true\"]"),
            std::string::npos);
  EXPECT_EQ(page.find("<body data-show-covered data-show-partial data-show-uncovered data-show-deprecated"),
            std::string::npos);
}

// The key comes from the first tag that is not blank: trimmed, lowercased and slugged, with
// non-ASCII bytes dropped ("Café" becomes "caf"). A key left empty becomes "other". The display
// name is the trimmed tag. Untagged operations take their key from the path, as the rows pin.
TEST(HtmlGroups, KeysFromTagsAndPaths) {
  struct Case {
    std::vector<std::string> tags;
    std::string path;
    std::string key;
    std::string display;
  };
  const std::vector<Case> cases = {
      {{"pets"}, "/x", "pets", "pets"},
      {{"Pets"}, "/x", "pets", "Pets"},
      {{"pets "}, "/x", "pets", "pets"},
      {{"  ", "User Accounts"}, "/x", "user-accounts", "User Accounts"},
      {{"  --Pets--  "}, "/x", "pets", "--Pets--"},
      {{"Caf\xc3\xa9"}, "/x", "caf", "Caf\xc3\xa9"},
      {{"\xe6\x97\xa5\xe6\x9c\xac"}, "/x", "other", "\xe6\x97\xa5\xe6\x9c\xac"},
      {{}, "/api/v2/Users/{id}", "users", "users"},
      {{}, "/API/V1/{x}/Orders", "orders", "orders"},
      {{}, "/v4/a", "v4", "v4"},
      {{}, "/{id}", "other", "other"},
      {{}, "/", "other", "other"},
      {{""}, "//api/", "other", "other"},
  };
  for (const Case& c : cases) {
    Operation operation;
    operation.tags = c.tags;
    const GroupKey key = group_key_for_operation(operation, c.path);
    // The message prints the last tag, which for the two-tag row is the one that wins.
    EXPECT_EQ(key.key, c.key) << c.path << " " << (c.tags.empty() ? "" : c.tags.back());
    EXPECT_EQ(key.display_name, c.display) << c.path;
  }
  // Runs of dashes and underscores collapse to one dash and letters are lowercased. A lone dash
  // slugs to an empty string.
  EXPECT_EQ(slugify_tag("a--b__C9"), "a-b-c9");
  EXPECT_EQ(slugify_tag("-"), "");
}

// Groups are sorted by key with "other" placed last even though "pets" sorts after it. "Pets" and
// "pets " merge into one group shown under the first display name. Accordions keep their model
// numbers inside groups.
TEST(HtmlGroups, OrderSummaryAndFirstDisplayName) {
  CoverageModel model;
  auto tagged = [&](const std::string& path, const std::string& tag) -> Operation& {
    Operation& operation = add_operation(model, path, http::Method::get);
    operation.tags = {tag};
    return operation;
  };
  tagged("/1", "b");
  tagged("/2", "other").hits = 1;
  Operation& a = tagged("/3", "a");
  a.hits = 1;
  a.parameters.push_back(
      parameter(ParameterLocation::query, "q",
                keyword_map({{"/t1", keyword(1, 1)}, {"/t2", keyword(1, 1)}, {"/t3", keyword(0, 0)}})));
  tagged("/4", "ab");
  tagged("/5", "Pets");
  tagged("/6", "pets ");
  const std::string page = page_of(model);
  std::vector<std::size_t> positions;
  // The expected order of group keys on the page.
  for (const char* key : {"a", "ab", "b", "pets", "other"}) {
    positions.push_back(page.find(std::string("<details class=\"group\" id=\"group-") + key + "\""));
    ASSERT_NE(positions.back(), std::string::npos) << key;
  }
  for (std::size_t i = 1; i < positions.size(); ++i) EXPECT_LT(positions[i - 1], positions[i]);

  // Group "a" holds one partial operation. Its bar uses keyword coverage, 2 of 3 giving
  // 66.66666666666667, while its text is truncated to 66.6%. Badges with a zero count carry the
  // zero class.
  EXPECT_NE(
      page.find(
          "\n<details class=\"group\" id=\"group-a\" data-group=\"a\" open>\n"
          "    <summary class=\"group-head magnitude\" style=\"--pct: 66.66666666666667\">\n"
          "        <span class=\"group-chev\" aria-hidden=\"true\"><svg width=\"10\" height=\"10\"><use "
          "href=\"#icon-arrow\"/></svg></span>\n"
          "        <span class=\"group-name\">a</span>\n"
          "        <span class=\"group-count\">\n"
          "            <span class=\"ops\">1 operation</span>\n"
          "            <span class=\"b ok zero\">0 covered</span>\n"
          "            <span class=\"b wn\">1 partial</span>\n"
          "            <span class=\"b bd zero\">0 uncovered</span>\n"
          "        </span>\n"
          "        <span class=\"group-bar\"><span class=\"fill\"></span></span>\n"
          "        <span class=\"group-pct\">66.6%</span>\n"
          "    </summary>\n"
          "    <a class=\"anchor\" href=\"#group-a\" aria-label=\"Link to a\">#</a>\n"
          "    <div class=\"group-body\">\n<div class=\"accordion\""),
      std::string::npos)
      << page;
  EXPECT_NE(
      page.find("<span class=\"group-name\">Pets</span>\n        <span class=\"group-count\">\n            "
                "<span class=\"ops\">2 operations</span>"),
      std::string::npos);
  // Group "b" holds one never-called operation without keywords, yet its bar is 100. The group bar
  // follows keyword percentage, not the row state.
  EXPECT_NE(
      page.find(
          "style=\"--pct: 100\">\n        <span class=\"group-chev\" aria-hidden=\"true\"><svg width=\"10\" "
          "height=\"10\"><use href=\"#icon-arrow\"/></svg></span>\n        <span "
          "class=\"group-name\">b</span>"),
      std::string::npos);
  // Group percentage text keeps one decimal even at 100, unlike the card text.
  EXPECT_NE(page.find("<span class=\"group-pct\">100.0%</span>"), std::string::npos);
  // The last group closes its body and details, then the list and containers close before the
  // footer.
  EXPECT_NE(page.find("\n    </div>\n</details>\n</div></div></div>\n<footer"), std::string::npos);
  // Accordions keep their model-order numbers inside the sorted groups.
  EXPECT_LT(page.find("acc-toggle3\""), page.find("acc-toggle4\""));
  EXPECT_LT(page.find("acc-toggle4\""), page.find("acc-toggle1\""));
}

namespace {

// The bookshop example with a few recorded exchanges, traced at once.
CoverageState bookshop_state() {
  // VT_SOURCE_DIR is a compile-time string literal prefix, joined with the relative path by
  // literal concatenation.
  const auto text = test_support::read_file(VT_SOURCE_DIR "/examples/bookshop/openapi.yaml");
  // EXPECT rather than ASSERT, since gtest's ASSERT needs a function returning void. On failure an
  // empty JSON value stands in, and the test's own checks then fail.
  EXPECT_TRUE(text.has_value());
  auto document = yaml::parse_yaml_text(text.value_or(""));
  EXPECT_TRUE(document.ok());
  json::Value value = document.ok() ? std::move(document).value() : json::Value();
  CoverageState state =
      new_coverage_state(build_coverage_model(value, std::nullopt, "examples/bookshop/openapi.yaml"), false,
                         CoverageOptions{std::nullopt, std::nullopt, value});
  // Builds a request with a JSON content type only when a body is given, records a response with a
  // fixed elapsed time, and feeds the pair to the state. ASSERT here leaves only the lambda.
  auto send = [&](const char* method, const std::string& url, std::optional<std::string> body,
                  std::uint16_t status, std::optional<std::string> reply, double at) {
    http::HeaderMap headers;
    if (body) http::insert_header(headers, http::HeaderKey::unicode("Content-Type"), "application/json");
    auto request =
        http::new_request(http::parse_method_name(method), url, std::move(headers), std::move(body));
    ASSERT_TRUE(request.ok()) << url;
    RecordedResponse response;
    response.status = status;
    if (reply)
      http::insert_header(response.headers, http::HeaderKey::unicode("Content-Type"), "application/json");
    response.body = std::move(reply);
    response.elapsed = 0.02f;
    record_interaction(state, Interaction{std::move(request).value(), std::move(response), at});
  };
  // The valid limit returns 200 and limit=0 returns 400; the test comment below relies on this
  // pair for the minimum.
  send("GET", "http://localhost:8000/api/books?limit=5&genre=poetry", std::nullopt, 200,
       R"([{"id": 1, "title": "Odes", "author": "Keats"}])", 100.0);
  send("GET", "http://localhost:8000/api/books?limit=0", std::nullopt, 400, std::nullopt, 101.0);
  // The valid POST returns 201; the next one, with an empty title and an extra field, returns 400.
  send("POST", "http://localhost:8000/api/books", R"({"title": "Dune", "author": "Herbert", "year": 1965})",
       201, R"({"id": 2, "title": "Dune", "author": "Herbert", "year": 1965})", 102.0);
  send("POST", "http://localhost:8000/api/books", R"({"title": "", "author": "X", "extra": 1})", 400,
       std::nullopt, 103.0);
  // A GET on a single book returns 404; timestamps rise by one per exchange.
  send("GET", "http://localhost:8000/api/books/7", std::nullopt, 404, std::nullopt, 104.0);
  return state;
}

}  // namespace

// The bookshop document has four operations, all under one group keyed "books", and one of them is
// deprecated, so the deprecated chip appears.
TEST(HtmlRealDocument, BookshopAfterRecordedTraffic) {
  const CoverageState state = bookshop_state();
  HtmlReportOptions options;
  options.title = "Bookshop";
  options.show_suggestions = true;
  const std::string page = page_of(state.model, options);

  std::size_t operations = 0;
  // Counts operations across all path items so the accordion count can be compared with it.
  for (const PathItem& item : state.model.paths) operations += item.methods.size();
  // ASSERT stops the test if the document changed, before the accordion indexes below point at the
  // wrong operations.
  ASSERT_EQ(operations, 4u);
  EXPECT_EQ(occurrences(page, "<div class=\"accordion\" "), operations);
  EXPECT_EQ(occurrences(page, "<details class=\"group\" "), 1u);
  EXPECT_NE(page.find("id=\"group-books\""), std::string::npos);
  EXPECT_NE(page.find("<span class=\"ops\">4 operations</span>"), std::string::npos);
  EXPECT_NE(page.find("data-filter=\"deprecated\""), std::string::npos);

  // GET /books: the limit parameter's minimum was traced both ways, its maximum only valid.
  const std::string list = accordion(page, 1);
  EXPECT_NE(list.find("<span class=\"method get\">GET</span>"), std::string::npos) << list.substr(0, 800);
  EXPECT_NE(list.find("<span class=\"op-item-name\">limit</span>"), std::string::npos);
  EXPECT_NE(list.find("<span class=\"cl\">  \"minimum\": 1,</span>"), std::string::npos);
  EXPECT_NE(list.find("<div class=\"sv-row l-f\"><span class=\"ln\">3</span><span class=\"cell v hit\">"),
            std::string::npos)
      << list;
  EXPECT_NE(list.find("<span class=\"code\">200</span>"), std::string::npos);
  // The 400 response is not documented for the list, so its row is marked undocumented and client.
  EXPECT_NE(list.find("<div class=\"op-resp-row undocumented client\"><span class=\"code\">400</span>"),
            std::string::npos);
  EXPECT_NE(list.find("Uncovered Scenarios"), std::string::npos);

  // POST /books: the body refers to NewBook, whose lines are shown under its name.
  const std::string create = accordion(page, 2);
  EXPECT_NE(create.find("<span class=\"method post\">POST</span>"), std::string::npos);
  // The referenced schema's name heads the lines shown for the body.
  EXPECT_NE(create.find("<span class=\"ic-n\">NewBook</span>"), std::string::npos) << create;
  EXPECT_NE(create.find("\"minLength\": 1"), std::string::npos);
  EXPECT_NE(
      create.find("<span class=\"code\">201</span><span class=\"desc\" title=\"Created\">Created</span><span "
                  "class=\"hits\">1</span>"),
      std::string::npos);

  // The deprecated DELETE was never called.
  const std::string remove = accordion(page, 3);
  EXPECT_NE(remove.find("data-deprecated=\"true\""), std::string::npos);
  EXPECT_NE(remove.find("<span>Expected Responses</span>"), std::string::npos);

  // When the environment variable names a file, the page is written there for inspection. A file
  // that fails to open is skipped without error.
  if (const char* dump = std::getenv("VT_HTML_REPORT_OUT")) {
    if (FILE* file = std::fopen(dump, "wb")) {
      std::fwrite(page.data(), 1, page.size(), file);
      std::fclose(file);
    }
  }
}
