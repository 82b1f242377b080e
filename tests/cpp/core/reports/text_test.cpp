/*
 * Tests the pieces of the text report. display_width and is_well_formed_utf8 measure terminal
 * columns while skipping escape sequences. wrap_text splits text into lines that fit a column
 * budget and reopens colours and hyperlinks on each line. TextTable lays out rows with alignment,
 * padding, minimum widths and horizontal lines, and grows or narrows columns to fit a requested
 * width. write_text_report builds the operations table, the TOTAL row and the Uncovered Parameters
 * list from a CoverageModel. Most tests compare the whole rendered text exactly, so any change to
 * spacing or colour codes shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/reports/display_width.h"
#include "core/reports/text_report.h"
#include "core/reports/text_table.h"
#include "fixture.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::reports;
using namespace vt::core::reports::testing;

namespace {

using http::Method;

// These wrap text in SGR 31, 33 and 32 followed by the short reset ESC[m, the same sequences the
// report is expected to emit.
std::string red(std::string_view text) { return "\x1b[31m" + std::string(text) + "\x1b[m"; }
std::string yellow(std::string_view text) { return "\x1b[33m" + std::string(text) + "\x1b[m"; }
std::string green(std::string_view text) { return "\x1b[32m" + std::string(text) + "\x1b[m"; }
std::string spaces(std::size_t n) { return std::string(n, ' '); }

// Pushes the remainder after the last '\n' even when it is empty, so "a\n" yields {"a", ""} and ""
// yields {""}; a trailing line feed therefore shows up as an empty last line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));
  return lines;
}

// The inverse of lines_of: separators go only between lines, so there is no trailing line feed.
std::string joined(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
  return text;
}

// GET /items: 25% (limit covered, sort partial, offset and X-Id never seen)
// POST /items: 100% (its body)
// GET /items/{id}: 80% (four path parameters, q never seen)
// DELETE /items/{id}: no parameters
// PUT /things: 0%, its one parameter never seen
CoverageModel items_model() {
  // Totals: 4 + 1 + 5 + 0 + 1 = 11 parameters, of which 4 are missed and 1 is partial. The 6
  // covered ones give 6 / 11 = 54.55%. Partial parameters do not count as covered, so GET /items
  // is 1 / 4 = 25%.
  CoverageModel model;
  Operation& list = add_operation(model, "/items", Method::get);
  list.parameters.push_back(covered_parameter(ParameterLocation::query, "limit"));
  list.parameters.push_back(missed_parameter(ParameterLocation::query, "offset"));
  list.parameters.push_back(missed_parameter(ParameterLocation::header, "X-Id"));
  list.parameters.push_back(partial_parameter(ParameterLocation::query, "sort"));
  add_operation(model, "/items", Method::post)
      .parameters.push_back(covered_parameter(ParameterLocation::body, "application/json"));
  Operation& fetch = add_operation(model, "/items/{id}", Method::get);
  for (const char* name : {"a", "b", "c", "d"})
    fetch.parameters.push_back(covered_parameter(ParameterLocation::path, name));
  fetch.parameters.push_back(missed_parameter(ParameterLocation::query, "q"));
  add_operation(model, "/items/{id}", Method::delete_);
  add_operation(model, "/things", Method::put)
      .parameters.push_back(missed_parameter(ParameterLocation::cookie, "c"));
  return model;
}

// At width 80, Operation takes 9 + 33 = 42 columns and the right-aligned number columns take 9, 9,
// 10 and 10, each with three columns of left padding.
const std::string kHeader80 = "Operation" + spaces(33) + "   Params   Missed   Partial     Cover";
const std::string kRule80(80, '-');

}  // namespace

// A string and the number of terminal columns it should occupy.
struct WidthCase {
  std::string text;
  std::size_t width;
};

class DisplayWidthTest : public ::testing::TestWithParam<WidthCase> {};

TEST_P(DisplayWidthTest, Columns) {
  EXPECT_EQ(display_width(GetParam().text), GetParam().width) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayWidthTest,
    ::testing::Values(WidthCase{"", 0}, WidthCase{"abc", 3}, WidthCase{"\x1b[31mab\x1b[m", 2},
                      WidthCase{"\x1b[1;38;5;208mx\x1b[0m", 1},
                      WidthCase{"\x1b]8;;https://a.example/x\x1b\\link\x1b]8;;\x1b\\", 4},
                      WidthCase{"\x1b]8;;https://a.example/x\alink\x1b]8;;\a", 4},
                      WidthCase{"\x1b[31", 0},  // cut short: runs to the end
                      WidthCase{"\x1b]8;;never closed", 0}, WidthCase{"a\x1b", 1},
                      WidthCase{"\x1b(Bz", 1},  // ESC and one byte, then text
                      WidthCase{"日本語", 6}, WidthCase{"ＡＢ", 4}, WidthCase{"한국", 4}, WidthCase{"🔴✅❌", 6},
                      WidthCase{"⚠\uFE0F", 1}, WidthCase{"e\u0301", 1}, WidthCase{"a\u200Bb", 2},
                      WidthCase{"é—…", 3}, WidthCase{"\t\r\x7f", 0}, WidthCase{"\xFF\xC3", 2},
                      WidthCase{"\xED\xA0\x80", 3}));  // an encoded surrogate: three ill-formed bytes

// Empty text is well formed, and every bad input must be rejected, including one whose fault comes
// after a valid ASCII byte.
TEST(DisplayWidthTest, WellFormedUtf8) {
  EXPECT_TRUE(is_well_formed_utf8(""));
  EXPECT_TRUE(is_well_formed_utf8("a é 日 🔴"));
  for (std::string_view bad :
       {"\xFF", "\xC3", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"}) {
    EXPECT_FALSE(is_well_formed_utf8(bad)) << bad;
  }
}

// name becomes the test name, room is the column budget for each line, and lines is the expected
// result of wrap_text.
struct WrapCase {
  std::string name;
  std::string text;
  std::size_t room;
  std::vector<std::string> lines;
};

class WrapTextTest : public ::testing::TestWithParam<WrapCase> {};

// Plain text is cut at the column limit regardless of word boundaries. Spaces are kept, each '\n'
// starts a new line, a trailing '\n' gives an empty last line, and a room of 0 yields one empty
// line.
TEST_P(WrapTextTest, Lines) { EXPECT_EQ(wrap_text(GetParam().text, GetParam().room), GetParam().lines); }

// Colours and hyperlinks open at a cut are closed with ESC[m or an empty OSC 8 and reopened on the
// next line, and every open sequence is replayed in order. The text's own closing sequence stays
// on the last piece. Wide characters are never split, even when wider than the room, and combining
// marks stay with their base character.
INSTANTIATE_TEST_SUITE_P(
    Cases, WrapTextTest,
    ::testing::Values(
        WrapCase{"Fits", "abc", 3, {"abc"}}, WrapCase{"Empty", "", 4, {""}},
        WrapCase{"CutsAnywhere", "GET /pets/{id}", 5, {"GET /", "pets/", "{id}"}},
        WrapCase{"KeepsSpaces", "ab    ", 4, {"ab  ", "  "}},
        WrapCase{"LineFeeds", "ab\ncdef\n", 3, {"ab", "cde", "f", ""}},
        WrapCase{"Colour",
                 "\x1b[31m100.00%\x1b[m",
                 3,
                 {"\x1b[31m100\x1b[m", "\x1b[31m.00\x1b[m", "\x1b[31m%\x1b[m"}},
        WrapCase{"ColourEndingAtTheCut", "\x1b[32m123\x1b[m", 3, {"\x1b[32m123\x1b[m"}},
        // A sequence just before a cut goes with the character after it.
        WrapCase{"ColourStartingAtTheCut", "abc\x1b[32mdef\x1b[m", 3, {"abc", "\x1b[32mdef\x1b[m"}},
        WrapCase{"ColoursAccumulate",
                 "\x1b[1m\x1b[33mabcd\x1b[0m",
                 2,
                 {"\x1b[1m\x1b[33mab\x1b[m", "\x1b[1m\x1b[33mcd\x1b[0m"}},
        WrapCase{"Hyperlink",
                 "\x1b]8;;https://h.example\x1b\\abcde\x1b]8;;\x1b\\",
                 2,
                 {"\x1b]8;;https://h.example\x1b\\ab\x1b]8;;\x1b\\",
                  "\x1b]8;;https://h.example\x1b\\cd\x1b]8;;\x1b\\",
                  "\x1b]8;;https://h.example\x1b\\e\x1b]8;;\x1b\\"}},
        WrapCase{"ColouredHyperlink",
                 "\x1b]8;;u\x1b\\\x1b[31mabc\x1b[m\x1b]8;;\x1b\\",
                 2,
                 {"\x1b]8;;u\x1b\\\x1b[31mab\x1b[m\x1b]8;;\x1b\\",
                  "\x1b]8;;u\x1b\\\x1b[31mc\x1b[m\x1b]8;;\x1b\\"}},
        // Colour carried over an original line feed too, so no line leaks it into its neighbours.
        WrapCase{"ColourOverLineFeed", "\x1b[33ma\nb\x1b[m", 10, {"\x1b[33ma\x1b[m", "\x1b[33mb\x1b[m"}},
        WrapCase{"Wide", "日本語", 3, {"日", "本", "語"}},
        WrapCase{"WideInEvenRoom", "日本語x", 4, {"日本", "語x"}},
        WrapCase{"WiderThanTheRoom", "日本", 1, {"日", "本"}},
        WrapCase{"CombiningStays", "ae\u0301b", 2, {"ae\u0301", "b"}}, WrapCase{"NoRoom", "abc", 0, {""}}),
    [](const ::testing::TestParamInfo<WrapCase>& info) { return info.param.name; });

// Column widths are 7 (the minimum of 6 is exceeded by "bcdefgh"), then 2 + 3 and 1 + 2 + 1, for
// 16 in all. A horizontal line at index i comes before row i, so 3 falls after the last row, and
// adding index 1 twice still draws one rule. The short third row gets a blank third cell.
TEST(TextTableTest, AlignmentPaddingAndLines) {
  TextTable table(3);
  table.column(0).min_width = 6;
  table.column(1).alignment = Alignment::right;
  table.column(1).padding_left = 2;
  table.column(2).padding_left = 1;
  table.column(2).padding_right = 1;
  table.add_row({"a", "1", "x"});
  table.add_row({"bcdefgh", "\x1b[31m22\x1b[m", "yy"});
  table.add_row({"日本", "333"});
  table.add_horizontal_line(0);
  table.add_horizontal_line(1);
  table.add_horizontal_line(1);
  table.add_horizontal_line(3);
  EXPECT_EQ(table.render(), joined({
                                std::string(16, '-'),
                                "a          1 x  ",
                                std::string(16, '-'),
                                "bcdefgh   \x1b[31m22\x1b[m yy ",
                                "日本     333    ",
                                std::string(16, '-'),
                            }));
}

// A row is as tall as its tallest cell, shorter cells get blank lines, and right alignment applies
// to each line separately.
TEST(TextTableTest, MultiLineCells) {
  TextTable table(2);
  table.column(1).alignment = Alignment::right;
  table.add_row({"a\nbb\nc", "1"});
  table.add_row({"d", "22\n3"});
  EXPECT_EQ(table.render(), joined({"a  1", "bb  ", "c   ", "d 22", "   3"}));
}

// The natural width is 5. render(9) gives the extra 4 columns to the widest column, and of the
// tied columns 0 and 1 the leftmost wins. Asking for the natural width, or for none, changes
// nothing.
TEST(TextTableTest, GrowsTheWidestColumnLeftmostFirst) {
  TextTable table(3);
  table.add_row({"ab", "cd", "e"});
  EXPECT_EQ(table.render(9), "ab    cde");
  EXPECT_EQ(table.render(5), "abcde");
  EXPECT_EQ(table.render(), "abcde");
  // Only a column that is strictly wider takes the place of the leftmost.
  TextTable second(2);
  second.column(1).alignment = Alignment::right;
  second.add_row({"a", "bcd"});
  EXPECT_EQ(second.render(7), "a   bcd");
}

TEST(TextTableTest, NarrowsTheNarrowestColumnRightmostFirst) {
  TextTable table(3);
  // With one column of left padding each, the natural widths are 5, 4 and 4.
  for (std::size_t c = 0; c < 3; ++c) table.column(c).padding_left = 1;
  table.add_row({"abcd", "efg", "hij"});
  // Widths 5, 4, 4 (13). One step: the rightmost of the two narrowest.
  EXPECT_EQ(table.render(12), joined({" abcd efg hi", "          j "}));
  // The same column stays the narrowest until it is down to its padding and shows nothing...
  EXPECT_EQ(table.render(11), joined({" abcd efg h", spaces(10) + "i", spaces(10) + "j"}));
  // At 10, the third column is only its padding, so its text no longer shows at all.
  EXPECT_EQ(table.render(10), " abcd efg ");
  // ...then the next narrowest, and the widest one last.
  EXPECT_EQ(table.render(9), joined({" abcd ef ", "      g  "}));
  // At 6, columns 1 and 2 are down to their padding, leaving 4 columns for "abcd", which wraps
  // after "abc".
  EXPECT_EQ(table.render(6), joined({" abc  ", " d    "}));
  EXPECT_EQ(table.render(3), "   ");
  // Nothing left to narrow: the table stays wider than asked.
  EXPECT_EQ(table.render(0), "   ");
}

TEST(TextTableTest, WidthsIgnoreEscapesAndCountWideCharacters) {
  const std::string link = "\x1b]8;;https://h.example\x1b\\";
  const std::string unlink = "\x1b]8;;\x1b\\";
  TextTable table(2);
  // Column 0 is 4 wide, since both "link" and "日本" take four columns, and column 1 is 1 + 2, so
  // the rule is 7 dashes.
  table.column(1).alignment = Alignment::right;
  table.column(1).padding_left = 1;
  table.add_row({link + "link" + unlink, green("1")});
  table.add_row({"日本", "22"});
  table.add_horizontal_line(1);
  EXPECT_EQ(table.render(), joined({link + "link" + unlink + "  " + green("1"), "-------", "日本 22"}));

  // Wrapped, a link stays a link and a colour a colour on every line.
  TextTable single(1);
  single.add_row({link + "link" + unlink});
  single.add_row({"日本"});
  single.add_row({green("123")});
  single.add_horizontal_line(1);
  // The padding after "3" comes after the colour's reset, so the filling itself is not coloured.
  EXPECT_EQ(single.render(2), joined({link + "li" + unlink, link + "nk" + unlink, "--", "日", "本",
                                      green("12"), green("3") + " "}));
}

TEST(TextTableTest, MinimumWidthPadsTheCellText) {
  TextTable table(2);
  table.column(0).min_width = 4;
  table.column(1).padding_left = 1;
  table.add_row({"ab", "abcdefgh"});
  // The minimum width is filled with spaces, giving "ab  " (4 columns), and then padding 1 + 8
  // brings the row to 13.
  EXPECT_EQ(table.render(), "ab   abcdefgh");
  // The filling is text like any other: narrowed, it wraps onto a line of its own.
  EXPECT_EQ(table.render(12), joined({"ab  abcdefgh", spaces(12)}));
}

TEST(TextReportTest, ModelWithoutOperations) {
  const std::string expected = joined({
      "Operation" + spaces(21) + "   Params   Missed   Partial   Cover",
      std::string(66, '-'),
      "TOTAL" + spaces(25) + "        0        0         0       -",
  });
  EXPECT_EQ(write_text_report(CoverageModel{}, TextReportOptions{.width = 66}), expected);
  // Wider: all the difference goes to the Operation column.
  EXPECT_EQ(write_text_report(CoverageModel{}, TextReportOptions{.width = 70}),
            joined({
                "Operation" + spaces(25) + "   Params   Missed   Partial   Cover",
                std::string(70, '-'),
                "TOTAL" + spaces(29) + "        0        0         0       -",
            }));
}

TEST(TextReportTest, ColouredTableWithUncoveredParameters) {
  // Each row's colour follows its cover: red below 80%, yellow from 80% to below 100%, green at
  // 100%. The missed and partial cells take the same colour. DELETE has no parameters, so its
  // cover is "-" and it stays plain. Only missed parameters are listed, so the partial "sort" is
  // absent.
  const std::string text =
      write_text_report(items_model(), TextReportOptions{.width = 80, .show_missing_parameters = true});
  EXPECT_EQ(text, joined({
                      kHeader80,
                      kRule80,
                      "GET /items" + spaces(32) + "        4        " + red("2") + "         " + red("1") +
                          "    " + red("25.00%"),
                      "POST /items" + spaces(31) + "        1        " + green("0") + "         " +
                          green("0") + "   " + green("100.00%"),
                      "GET /items/{id}" + spaces(27) + "        5        " + yellow("1") + "         " +
                          yellow("0") + "    " + yellow("80.00%"),
                      "DELETE /items/{id}" + spaces(24) + "        0        0         0         -",
                      "PUT /things" + spaces(31) + "        1        " + red("1") + "         " + red("0") +
                          "     " + red("0.00%"),
                      kRule80,
                      "TOTAL" + spaces(37) + "       11        " + red("4") + "         " + red("1") +
                          "    " + red("54.55%"),
                      "",
                      "Uncovered Parameters:",
                      "GET /items:",
                      "    query: offset",
                      "    header: X-Id",
                      "GET /items/{id}:",
                      "    query: q",
                      "PUT /things:",
                      "    cookie: c",
                  }));
  // Every line before the blank separator must be exactly 80 columns wide once escapes are
  // skipped.
  for (const std::string& line : lines_of(text.substr(0, text.find("\n\n"))))
    EXPECT_EQ(display_width(line), 80u);
}

TEST(TextReportTest, Uncoloured) {
  // Without show_missing_parameters the TOTAL row is the last line, and with colour off no ESC
  // byte appears anywhere.
  const std::string text = write_text_report(items_model(), TextReportOptions{.width = 80, .colored = false});
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(lines_of(text)[2], "GET /items" + spaces(32) + "        4        2         1    25.00%");
  EXPECT_EQ(lines_of(text).back(), "TOTAL" + spaces(37) + "       11        4         1    54.55%");
  EXPECT_FALSE(text.ends_with("\n"));
}

// The words of a line, spaces collapsed.
std::string words(const std::string& line) {
  // Leading spaces never set gap, and a separator is written only before a following character, so
  // leading and trailing spaces disappear and inner runs become one space.
  std::string out;
  bool gap = false;
  for (char c : line) {
    if (c == ' ') {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

// Expected operation names, TOTAL words and Uncovered Parameters lines for one combination of the
// two skip flags.
struct SkipCase {
  std::string name;
  bool skip_covered;
  bool skip_empty;
  std::vector<std::string> operations;
  std::string total;
  std::vector<std::string> uncovered;
};

class TextReportSkipTest : public ::testing::TestWithParam<SkipCase> {};

TEST_P(TextReportSkipTest, RowsTotalAndList) {
  const SkipCase& c = GetParam();
  const std::string text = write_text_report(items_model(), TextReportOptions{.width = 80,
                                                                              .show_missing_parameters = true,
                                                                              .colored = false,
                                                                              .skip_covered = c.skip_covered,
                                                                              .skip_empty = c.skip_empty});
  const std::vector<std::string> lines = lines_of(text);
  std::vector<std::string> operations;
  // Rows start after the header and the first rule and end at the next rule. Each name is the text
  // before the first double space, which is the start of its padding.
  std::size_t i = 2;
  for (; lines[i] != kRule80; ++i) operations.push_back(lines[i].substr(0, lines[i].find("  ")));
  EXPECT_EQ(operations, c.operations);
  EXPECT_EQ(words(lines[i + 1]), c.total);
  EXPECT_EQ(lines[i + 2], "");
  EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(i) + 3, lines.end()),
            c.uncovered);
}

// skip_covered leaves out POST (100%) and DELETE (no parameters) but keeps the TOTAL. skip_empty
// drops DELETE and PUT, and PUT's single missed parameter then leaves the TOTAL: 10 params, 3
// missed, and the 6 covered ones give 6 / 10 = 60.00%.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextReportSkipTest,
    ::testing::Values(
        SkipCase{"None",
                 false,
                 false,
                 {"GET /items", "POST /items", "GET /items/{id}", "DELETE /items/{id}", "PUT /things"},
                 "TOTAL 11 4 1 54.55%",
                 {"Uncovered Parameters:", "GET /items:", "    query: offset", "    header: X-Id",
                  "GET /items/{id}:", "    query: q", "PUT /things:", "    cookie: c"}},
        // The TOTAL keeps the covered parameters of the operations left out.
        SkipCase{"Covered",
                 true,
                 false,
                 {"GET /items", "GET /items/{id}", "PUT /things"},
                 "TOTAL 11 4 1 54.55%",
                 {"Uncovered Parameters:", "GET /items:", "    query: offset", "    header: X-Id",
                  "GET /items/{id}:", "    query: q", "PUT /things:", "    cookie: c"}},
        // ...but not those of operations left out as never exercised, which leave the list too.
        SkipCase{"Empty",
                 false,
                 true,
                 {"GET /items", "POST /items", "GET /items/{id}"},
                 "TOTAL 10 3 1 60.00%",
                 {"Uncovered Parameters:", "GET /items:", "    query: offset", "    header: X-Id",
                  "GET /items/{id}:", "    query: q"}},
        SkipCase{"Both",
                 true,
                 true,
                 {"GET /items", "GET /items/{id}"},
                 "TOTAL 10 3 1 60.00%",
                 {"Uncovered Parameters:", "GET /items:", "    query: offset", "    header: X-Id",
                  "GET /items/{id}:", "    query: q"}}),
    [](const ::testing::TestParamInfo<SkipCase>& info) { return info.param.name; });

TEST(TextReportTest, UncoveredListGroupsByLocation) {
  CoverageModel model;
  Operation& operation = add_operation(model, "/x", Method::get);
  operation.parameters.push_back(missed_parameter(ParameterLocation::header, "H"));
  operation.parameters.push_back(missed_parameter(ParameterLocation::query, "b"));
  operation.parameters.push_back(covered_parameter(ParameterLocation::query, "seen"));
  operation.parameters.push_back(missed_parameter(ParameterLocation::form_data, "f"));
  operation.parameters.push_back(missed_parameter(ParameterLocation::query, "a"));
  operation.parameters.push_back(missed_parameter(ParameterLocation::header, "G"));
  add_operation(model, "/y", Method::post)
      .parameters.push_back(covered_parameter(ParameterLocation::query, "z"));
  // Within an operation, missed parameters are grouped by location in order of first appearance,
  // and names keep their input order, joined by ", ". The covered "seen" is left out, and /y has
  // nothing missed, so it gets no heading. Totals: 7 params, 5 missed, 2 / 7 = 28.57%.
  const std::string text =
      write_text_report(model, TextReportOptions{.width = 80, .show_missing_parameters = true});
  const std::vector<std::string> lines = lines_of(text);
  // 12 lines: header, rule, two rows, rule, TOTAL, blank, heading, "GET /x:" and three location
  // lines.
  ASSERT_EQ(lines.size(), 12u) << text;
  EXPECT_EQ(words(lines[5]), "TOTAL 7 " + red("5") + " " + red("0") + " " + red("28.57%"));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.end()),
            (std::vector<std::string>{"", "Uncovered Parameters:", "GET /x:", "    header: H, G",
                                      "    query: b, a", "    form_data: f"}));
}

TEST(TextReportTest, NothingUncoveredAppendsNothing) {
  CoverageModel model;
  add_operation(model, "/x", Method::get)
      .parameters.push_back(covered_parameter(ParameterLocation::query, "a"));
  add_operation(model, "/y", Method::get);
  // When nothing is missed, show_missing_parameters adds neither a blank line nor a heading. That
  // leaves 6 lines: header, rule, two rows, rule, TOTAL.
  const std::string with =
      write_text_report(model, TextReportOptions{.width = 70, .show_missing_parameters = true});
  EXPECT_EQ(with, write_text_report(model, TextReportOptions{.width = 70}));
  EXPECT_EQ(lines_of(with).size(), 6u);
}

// A cover percentage, or none, whether colour is on, and the SGR code expected from cover_color.
struct ColorCase {
  std::optional<double> cover;
  bool colored;
  std::uint8_t code;
};

class CoverColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(CoverColorTest, Code) {
  EXPECT_EQ(cover_color(GetParam().cover, GetParam().colored), GetParam().code);
}

// 32 is returned only at exactly 100, since even the next double below gives 33. 33 runs from 80
// inclusive, and 31 covers anything below. 0 is returned when there is no cover or colour is off.
INSTANTIATE_TEST_SUITE_P(Cases, CoverColorTest,
                         ::testing::Values(ColorCase{100.0, true, 32},
                                           ColorCase{std::nextafter(100.0, 0.0), true, 33},
                                           ColorCase{100.0 - 1e-13, true, 33}, ColorCase{80.0, true, 33},
                                           ColorCase{79.99, true, 31}, ColorCase{0.0, true, 31},
                                           ColorCase{std::nullopt, true, 0}, ColorCase{100.0, false, 0},
                                           ColorCase{50.0, false, 0}));

TEST(TextReportTest, RowCells) {
  OperationsTableRow row;
  row.method = Method::options;
  row.path = "/a b";
  row.params = 3;
  row.missed = 1;
  row.partial = 0;
  // 200 / 3 is 66.666…, which rounds to "66.67%". Colour 33 wraps the missed, partial and cover
  // cells but leaves the operation and params cells plain.
  row.cover = 200.0 / 3.0;
  row.color = 33;
  EXPECT_EQ(operations_table_row(row),
            (std::array<std::string, 5>{"OPTIONS /a b", "3", yellow("1"), yellow("0"), yellow("66.67%")}));
  row.color = 0;
  row.cover.reset();
  // A total row shows "TOTAL" in place of method and path, no cover prints "-", and colour 0
  // leaves every cell plain.
  row.is_total = true;
  EXPECT_EQ(operations_table_row(row), (std::array<std::string, 5>{"TOTAL", "3", "1", "0", "-"}));
  EXPECT_EQ(operations_table_header(),
            (std::array<std::string, 5>{"Operation", "Params", "Missed", "Partial", "Cover"}));
}

TEST(TextReportTest, Classification) {
  const CoverageModel model = pets_model();
  std::size_t position = 0;
  // Takes the first operation of the first path of the fixture model.
  const ParameterClasses classes =
      classify_parameters(*next_method_operation(model.paths[0].methods, position)->second);
  // "limit" has keywords that are not full; "X-Trace" was never seen.
  EXPECT_EQ(classes.missed, 1u);
  EXPECT_EQ(classes.partial, 1u);
  EXPECT_EQ(classes.covered, 0u);
  Operation operation;
  // The three parameters below have an empty keyword map, only a $ref keyword plus a root entry,
  // and a valid_only keyword with only valid counts; each must classify as covered.
  operation.parameters.push_back(parameter(ParameterLocation::query, "free", keyword_map({}, 2)));
  operation.parameters.push_back(parameter(
      ParameterLocation::query, "ref",
      keyword_map({{"/$ref", keyword(0, 0)}, {"", entry_of(jcover::EntryKind::schema_node, 0)}}, 1)));
  operation.parameters.push_back(
      parameter(ParameterLocation::query, "valid-only",
                keyword_map({{"/format", keyword(3, 0, Polarity::valid_only)}}, 1)));
  EXPECT_EQ(classify_parameters(operation).covered, 3u);
}

// A requested report width and the exact lines expected without colour.
struct FitCase {
  std::size_t width;
  std::vector<std::string> lines;
};

class TextReportFitTest : public ::testing::TestWithParam<FitCase> {};

// One operation with a 40-character path; natural widths 40, 9, 9, 10 and 10 (68 + 10).
TEST_P(TextReportFitTest, Layout) {
  CoverageModel model;
  Operation& operation = add_operation(model, "/a-long-path/with/several/segments/x", Method::get);
  operation.parameters.push_back(covered_parameter(ParameterLocation::query, "q"));
  const std::string text =
      write_text_report(model, TextReportOptions{.width = GetParam().width, .colored = false});
  EXPECT_EQ(lines_of(text), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextReportFitTest,
    ::testing::Values(
        FitCase{78,
                {"Operation" + spaces(31) + "   Params   Missed   Partial     Cover", std::string(78, '-'),
                 "GET /a-long-path/with/several/segments/x        1        0         0   100.00%",
                 std::string(78, '-'), "TOTAL" + spaces(35) + "        1        0         0   100.00%"}},
        FitCase{80,
                {"Operation" + spaces(33) + "   Params   Missed   Partial     Cover", std::string(80, '-'),
                 "GET /a-long-path/with/several/segments/x  " + spaces(8) + "1        0         0   100.00%",
                 std::string(80, '-'), "TOTAL" + spaces(37) + "        1        0         0   100.00%"}},
        // The narrowest column, the rightmost of the two equally narrow ones, gives way first.
        FitCase{76,
                {"Operation" + spaces(31) + "   Params   Miss   Partial     Cover",
                 spaces(49) + "     ed" + spaces(20), std::string(76, '-'),
                 "GET /a-long-path/with/several/segments/x        1      0         0   100.00%",
                 std::string(76, '-'), "TOTAL" + spaces(35) + "        1      0         0   100.00%"}},
        // The numbers' columns are down to their padding before the Operation column is cut.
        FitCase{42,
                {"Operation" + spaces(21) + spaces(12), std::string(42, '-'),
                 "GET /a-long-path/with/several/" + spaces(12), "segments/x" + spaces(20) + spaces(12),
                 std::string(42, '-'), "TOTAL" + spaces(25) + spaces(12)}},
        // Wider than any terminal: nothing wraps, and the table grows to the widest terminal only.
        FitCase{
            std::numeric_limits<std::uint64_t>::max(),
            {"Operation" + spaces(65488) + "   Params   Missed   Partial     Cover", std::string(65535, '-'),
             "GET /a-long-path/with/several/segments/x" + spaces(65457) + spaces(8) +
                 "1        0         0   100.00%",
             std::string(65535, '-'), "TOTAL" + spaces(65492) + "        1        0         0   100.00%"}},
        // Cut below 30, the filling of the shorter cells wraps onto lines of its own.
        FitCase{32,
                {"Operation" + spaces(11) + spaces(12), spaces(32), std::string(32, '-'),
                 "GET /a-long-path/wit" + spaces(12), "h/several/segments/x" + spaces(12),
                 std::string(32, '-'), "TOTAL" + spaces(15) + spaces(12), spaces(32)}}));
