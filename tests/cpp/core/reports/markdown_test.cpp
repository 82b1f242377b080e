/*
 * Checks the Markdown coverage summary written from a model's paths: a marker comment, a headline
 * verdict, status counts, a fenced block of coverage bars, optional zero-coverage warnings, tables
 * of untested and tested operations, and a footer. Most tests build small models through the
 * fixture's add_operation and parameter helpers, then compare whole documents or single lines.
 * Others call the section writers, the row builder, the sort predicate and StringWriter directly.
 * Operations with no hits are untested, and called ones are classed by their share of covered
 * parameters against weak_threshold. The columns option chooses which dimensions appear as bars
 * and table columns.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/reports/markdown_report.h"
#include "fixture.h"

using namespace vt;
using namespace vt::core;
using namespace vt::core::reports;
using namespace vt::core::reports::testing;

namespace {

using http::Method;

// An empty bar: 20 light cells, the fixed bar width of every summary line.
const std::string kShades = "░░░░░░░░░░░░░░░░░░░░";
// The closing line when no report URL is set; with one, a link is put in front of the same text on
// the same line.
const std::string kFooter = "Powered by [Veldmark](https://veldmark.dev) v0.23.4\n";

std::string repeat(std::string_view piece, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

// A bar with full dark cells out of 20; for example, bar(11) is eleven dark cells then nine light
// ones.
std::string bar(std::size_t full) { return repeat("█", full) + repeat("░", 20 - full); }

// Only model.paths reaches the writer, so other model fields such as location play no part in the
// Markdown text.
std::string markdown(const CoverageModel& model, const MarkdownOptions& options = {}) {
  return write_markdown_report(model.paths, options);
}

// The line that starts with `prefix`, without its line feed; empty when there is none.
std::string line_starting(const std::string& text, std::string_view prefix) {
  // A match at offset 0 is checked first, because the search for a preceding line feed cannot find
  // the first line.
  std::size_t at = text.starts_with(prefix) ? 0 : text.find("\n" + std::string(prefix));
  if (at == std::string::npos) return {};
  // Steps past the line feed the search matched. Only a match from starts_with has none, and only
  // then is at 0 while the text starts with prefix.
  if (at > 0 || !text.starts_with(prefix)) ++at;
  // With no later line feed, find returns npos and substr clamps the length, so the rest of the
  // text is taken.
  return text.substr(at, text.find('\n', at) - at);
}

std::size_t occurrences(const std::string& text, std::string_view piece) {
  std::size_t count = 0;
  // Each search resumes after the previous match, so overlapping matches are not counted.
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + piece.size()))
    ++count;
  return count;
}

// Seven operations: three never called (DELETE /a, PUT /b, HEAD /c) and four called, one of each
// coverage class (POST /b 0 of 1 parameters, PATCH /d 1 of 2, GET /a 2 of 2, GET /c none).
CoverageModel mixed_model() {
  CoverageModel model;
  Operation& get_a = add_operation(model, "/a", Method::get);
  get_a.hits = 2;
  get_a.parameters.push_back(covered_parameter(ParameterLocation::query, "q1"));
  get_a.parameters.back().keywords =
      keyword_map({{"/type", keyword(1, 1)}, {"/example", entry_of(jcover::EntryKind::example, 1)}}, 1);
  get_a.parameters.push_back(covered_parameter(ParameterLocation::query, "q2"));
  // With 4 hits this is the only seen documented response. Together with DELETE /a's unseen 204 it
  // gives the 1/2 responses bar.
  get_a.response_coverage.responses.push_back(response("200", 4));
  Operation& delete_a = add_operation(model, "/a", Method::delete_);
  delete_a.parameters.push_back(missed_parameter(ParameterLocation::path, "p"));
  delete_a.response_coverage.responses.push_back(response("204", 0));
  Operation& post_b = add_operation(model, "/b", Method::post);
  post_b.hits = 1;
  // A partial body parameter does not count as covered, so POST /b is called with 0 of 1
  // parameters covered.
  post_b.parameters.push_back(partial_parameter(ParameterLocation::body, "application/json"));
  add_operation(model, "/b", Method::put);
  add_operation(model, "/c", Method::get).hits = 1;
  add_operation(model, "/c", Method::head);
  Operation& patch_d = add_operation(model, "/d", Method::patch);
  patch_d.hits = 3;
  patch_d.parameters.push_back(covered_parameter(ParameterLocation::header, "h"));
  patch_d.parameters.push_back(missed_parameter(ParameterLocation::cookie, "k"));
  return model;
}

}  // namespace

// With no operations the verdict is the all-tested wording with 0, and the only status line is the
// tested one. Every total is 0, so each bar is empty and shows a dash in place of counts and
// percent. No tables follow; the rule leads straight to the footer.
TEST(MarkdownReportTest, ModelWithoutOperations) {
  const std::string dash_line = kShades + "  —\n";
  EXPECT_EQ(markdown(CoverageModel{}),
            "<!-- veldmark-coverage-report -->\n"
            "## All 0 operations tested.\n"
            "\n"
            "`✅ 0` tested\n"
            "\n"
            "```\n"
            "Operations  " +
                dash_line + "Parameters  " + dash_line + "Keywords    " + dash_line + "Responses   " +
                dash_line + "Examples    " + dash_line +
                "```\n"
                "\n"
                "---\n"
                "\n" +
                kFooter);
}

TEST(MarkdownReportTest, WholeDocument) {
  MarkdownOptions options;
  options.report_url = "https://ci.example/r/1";
  // sub_text is written raw inside sub tags, so its HTML stays as given.
  options.sub_text = "Built from <b>abc</b>";
  // The bars follow from the counts: 4 of 7 operations is 57%, and 11.4 cells round to 11. The
  // parameters 3 of 6 add GET /a's 2/2 and PATCH /d's 1/2 to the uncovered DELETE /a and POST /b.
  // Untested and partial status lines end in two spaces, a Markdown hard break, while the tested
  // line does not. The partial sign is red because POST /b covers none of its parameters, while
  // PATCH /d at half is yellow.
  EXPECT_EQ(markdown(mixed_model(), options),
            "<!-- veldmark-coverage-report -->\n"
            "## 3 of 7 operations untested. Please review.\n"
            "\n"
            "`❌ 3` untested  \n"
            "`🔴 2` partial  \n"
            "`✅ 2` tested\n"
            "\n"
            "```\n"
            "Operations  " +
                bar(11) +
                "  4/7    57%\n"
                "Parameters  " +
                bar(10) +
                "  3/6    50%\n"
                "Keywords    " +
                bar(10) +
                "  3/6    50%\n"
                "Responses   " +
                bar(10) +
                "  1/2    50%\n"
                "Examples    " +
                bar(20) +
                "  1/1   100%\n"
                "```\n"
                "\n"
                "---\n"
                "\n"
                "### ❌ Untested (3)\n"
                "\n"
                "| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
                "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
                "| ❌ | `DELETE` | `/a` | 0/1 | 0/1 | 0/1 | 0/0 |\n"
                "| ❌ | `PUT` | `/b` | 0/0 | 0/0 | 0/0 | 0/0 |\n"
                "| ❌ | `HEAD` | `/c` | 0/0 | 0/0 | 0/0 | 0/0 |\n"
                "\n"
                "### 🔴 Tested (4)\n"
                "\n"
                "| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
                "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
                "| 🔴 | `POST` | `/b` | 0/1 | 0/1 | 0/0 | 0/0 |\n"
                "| 🟡 | `PATCH` | `/d` | 1/2 | 1/2 | 0/0 | 0/0 |\n"
                "| 🟢 | `GET` | `/a` | 2/2 | 2/2 | 1/1 | 1/1 |\n"
                "| 🟢 | `GET` | `/c` | 0/0 | 0/0 | 0/0 | 0/0 |\n"
                "\n"
                "---\n"
                "\n"
                "📊 [View full report](https://ci.example/r/1) | Powered by [Veldmark](https://veldmark.dev) "
                "v0.23.4\n"
                "\n"
                "<sub>Built from <b>abc</b></sub>\n");
}

TEST(MarkdownReportTest, RowCounters) {
  const CoverageModel model = pets_model();
  std::size_t position = 0;
  // next_method_operation reads at position and returns the method and a pointer to its operation,
  // advancing position. Starting at 0 yields the first operation of the first path.
  const auto list = next_method_operation(model.paths[0].methods, position);
  const MarkdownRow row = build_markdown_row(list->first, model.paths[0].path, *list->second);
  EXPECT_EQ(row.hits, 3u);
  // "limit" was seen but "/minimum" and "/multipleOf" are not full; "X-Trace" was never seen.
  EXPECT_EQ(row.counts[Dimension::parameters].covered, 0u);
  EXPECT_EQ(row.counts[Dimension::parameters].total, 2u);
  // Keyword entries only, "/$ref" left out: full are "/type" and the valid-only "/maximum".
  EXPECT_EQ(row.counts[Dimension::keywords].covered, 2u);
  EXPECT_EQ(row.counts[Dimension::keywords].total, 6u);
  // 200 and default were seen, 4XX not; the undocumented 418 and 503 do not count.
  EXPECT_EQ(row.counts[Dimension::responses].covered, 2u);
  EXPECT_EQ(row.counts[Dimension::responses].total, 3u);
  EXPECT_EQ(row.counts[Dimension::examples].covered, 1u);
  EXPECT_EQ(row.counts[Dimension::examples].total, 2u);

  // A seen parameter without keywords is covered; an unseen one is not.
  Operation operation;
  // free and ref-only pass 1 as keyword_map's second argument and are counted as covered; unseen
  // passes nothing and is not.
  operation.parameters.push_back(parameter(ParameterLocation::query, "free", keyword_map({}, 1)));
  operation.parameters.push_back(
      parameter(ParameterLocation::query, "ref-only", keyword_map({{"/$ref", keyword(0, 0)}}, 1)));
  operation.parameters.push_back(parameter(ParameterLocation::query, "unseen", keyword_map({})));
  const MarkdownRow free = build_markdown_row(Method::get, "/x", operation);
  // With no countable keyword, being seen is enough to cover a parameter. /$ref is not counted, so
  // the keyword total stays 0.
  EXPECT_EQ(free.counts[Dimension::parameters].covered, 2u);
  EXPECT_EQ(free.counts[Dimension::keywords].total, 0u);
}

// A headline case: operations as hits, covered and total parameters, the pull-request flag, and
// the exact headline and status block expected.
struct HeadlineCase {
  std::string name;
  // Operations as (hits, covered parameters, total parameters).
  std::vector<std::array<std::uint64_t, 3>> operations;
  bool is_pull_request;
  std::string headline;
  std::string status;
};

class MarkdownHeadlineTest : public ::testing::TestWithParam<HeadlineCase> {};

TEST_P(MarkdownHeadlineTest, HeadlineAndStatusLines) {
  const HeadlineCase& c = GetParam();
  CoverageModel model;
  for (std::size_t i = 0; i < c.operations.size(); ++i) {
    const auto [hits, covered, total] = c.operations[i];
    Operation& operation = add_operation(model, "/op" + std::to_string(i), Method::get);
    operation.hits = hits;
    for (std::uint64_t p = 0; p < total; ++p) {
      const std::string name = "p" + std::to_string(p);
      // Uncovered parameters are built partial rather than missed, which shows that a partial
      // parameter still does not count as covered.
      operation.parameters.push_back(p < covered ? covered_parameter(ParameterLocation::query, name)
                                                 : partial_parameter(ParameterLocation::query, name));
    }
  }
  MarkdownOptions options;
  options.is_pull_request = c.is_pull_request;
  const std::string text = markdown(model, options);
  // The status block runs from just after the first blank line, which ends the headline, to the
  // next blank line. The + 1 keeps the line feed of the last status line.
  const std::size_t status_start = text.find("\n\n") + 2;
  EXPECT_EQ(line_starting(text, "## "), c.headline);
  EXPECT_EQ(text.substr(status_start, text.find("\n\n", status_start) + 1 - status_start), c.status);
}

// A count of 1 reads as singular. The pull-request flag only rewords the verdicts that ask for
// review. In Partial, /op1 covers 0 of 1 and turns the partial sign red, while PartialPr has only
// a half-covered operation and shows yellow. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownHeadlineTest,
    ::testing::Values(
        HeadlineCase{"OneUntested",
                     {{0, 0, 0}},
                     false,
                     "## All 1 operation untested. Please review.",
                     "`❌ 1` untested  \n"},
        HeadlineCase{"OneUntestedPr",
                     {{0, 0, 0}},
                     true,
                     "## Merging this PR will leave all 1 operation untested. Please review.",
                     "`❌ 1` untested  \n"},
        HeadlineCase{"SomeUntested",
                     {{0, 0, 0}, {1, 1, 1}, {1, 0, 0}},
                     false,
                     "## 1 of 3 operations untested. Please review.",
                     "`❌ 1` untested  \n`✅ 2` tested\n"},
        HeadlineCase{"SomeUntestedPr",
                     {{0, 0, 0}, {1, 1, 2}},
                     true,
                     "## Merging this PR will leave 1 of 2 operations untested. Please review.",
                     "`❌ 1` untested  \n`🟡 1` partial  \n"},
        // No parameter covered anywhere: this verdict wins over the partial one.
        HeadlineCase{"NoParameterCovered",
                     {{1, 0, 2}, {1, 0, 0}},
                     false,
                     "## All 2 operations tested — but 0% parameter coverage. Please review.",
                     "`🔴 1` partial  \n`✅ 1` tested\n"},
        HeadlineCase{
            "NoParameterCoveredPr",
            {{1, 0, 1}},
            true,
            "## Merging this PR leaves all 1 operation tested — but 0% parameter coverage. Please review.",
            "`🔴 1` partial  \n"},
        HeadlineCase{"Partial",
                     {{1, 1, 2}, {2, 0, 1}, {1, 3, 3}},
                     false,
                     "## All 3 operations tested — 2 with partial coverage. Please review.",
                     "`🔴 2` partial  \n`✅ 1` tested\n"},
        HeadlineCase{
            "PartialPr",
            {{1, 1, 2}},
            true,
            "## Merging this PR leaves all 1 operation tested — 1 with partial coverage. Please review.",
            "`🟡 1` partial  \n"},
        // The all-tested verdict has no pull-request wording.
        HeadlineCase{
            "AllTested", {{1, 2, 2}, {5, 0, 0}}, false, "## All 2 operations tested.", "`✅ 2` tested\n"},
        HeadlineCase{"AllTestedPr", {{1, 2, 2}}, true, "## All 1 operation tested.", "`✅ 1` tested\n"}),
    [](const ::testing::TestParamInfo<HeadlineCase>& info) { return info.param.name; });

// Neither operation was called, so both warnings fire after the bars for 1 parameter and 1
// keyword, with the plural noun kept even for 1. Without a called operation no Tested section is
// written.
TEST(MarkdownReportTest, EveryOperationUncalled) {
  CoverageModel model;
  add_operation(model, "/x", Method::get)
      .parameters.push_back(missed_parameter(ParameterLocation::query, "q"));
  add_operation(model, "/x", Method::post);
  const std::string text = markdown(model);
  EXPECT_EQ(line_starting(text, "## "), "## All 2 operations untested. Please review.");
  EXPECT_NE(text.find("\n\n`❌ 2` untested  \n\n```\n"), std::string::npos) << text;
  EXPECT_NE(text.find("```\n"
                      "> ⚠️ **Parameter coverage is 0%** — 1 parameters defined but none were tested.\n"
                      "> ⚠️ **Keyword coverage is 0%** — 1 keywords defined but none were tested.\n"
                      "\n---\n\n### ❌ Untested (2)\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("Tested ("), std::string::npos);
}

TEST(MarkdownReportTest, ParameterWarningWithKeywordsCovered) {
  // A parameter never seen, whose keywords were all exercised through another path of the
  // counters, still leaves parameter coverage at 0 while keyword coverage is not.
  CoverageModel model;
  Operation& operation = add_operation(model, "/x", Method::get);
  operation.hits = 1;
  // keyword(1, 1) gives a covered keyword while the parameter has no seen count, so only the
  // parameter warning follows the bars.
  operation.parameters.push_back(
      parameter(ParameterLocation::query, "q", keyword_map({{"/type", keyword(1, 1)}})));
  const std::string text = markdown(model);
  EXPECT_NE(
      text.find(
          "```\n> ⚠️ **Parameter coverage is 0%** — 1 parameters defined but none were tested.\n\n"),
      std::string::npos)
      << text;
  EXPECT_EQ(text.find("Keyword coverage"), std::string::npos);
}

// ReportColumns::none() leaves only the mark, method and path cells. The expected order implies a
// method rank of DELETE, PATCH, POST, GET, then HEAD, OPTIONS, TRACE and QUERY sharing one rank,
// then PUT. That is why OPTIONS /a/b sorts by path after QUERY /a.
TEST(MarkdownReportTest, UntestedOrder) {
  CoverageModel model;
  for (const auto& [path, method] : std::vector<std::pair<std::string, Method>>{{"/b", Method::get},
                                                                                {"/z", Method::put},
                                                                                {"/a", Method::head},
                                                                                {"/z", Method::delete_},
                                                                                {"/a", Method::post},
                                                                                {"/ab", Method::patch},
                                                                                {"/a/b", Method::options},
                                                                                {"/a", Method::options},
                                                                                {"/a", Method::trace},
                                                                                {"/a", Method::query}}) {
    add_operation(model, path, method);
  }
  const std::string text = markdown(model, MarkdownOptions{.columns = ReportColumns::none()});
  // 24 is the byte length of the three-column alignment row, so start lands on the first data row.
  const std::size_t start = text.find("|:---:|--------|------|\n") + 24;
  // Method rank first; then the path, a prefix first; equal paths keep the model's order
  // (HEAD, OPTIONS, TRACE, QUERY of "/a" as they were added).
  EXPECT_EQ(text.substr(start, text.find("\n\n", start) + 1 - start),
            "| ❌ | `DELETE` | `/z` |\n"
            "| ❌ | `PATCH` | `/ab` |\n"
            "| ❌ | `POST` | `/a` |\n"
            "| ❌ | `GET` | `/b` |\n"
            "| ❌ | `HEAD` | `/a` |\n"
            "| ❌ | `OPTIONS` | `/a` |\n"
            "| ❌ | `TRACE` | `/a` |\n"
            "| ❌ | `QUERY` | `/a` |\n"
            "| ❌ | `OPTIONS` | `/a/b` |\n"
            "| ❌ | `PUT` | `/z` |\n");
}

TEST(MarkdownReportTest, MethodPathOrder) {
  // Only method and path are set on each row; every other field keeps its default.
  auto row = [](Method method, std::string_view path) {
    MarkdownRow r;
    r.method = method;
    r.path = path;
    return r;
  };
  EXPECT_TRUE(method_path_is_less(row(Method::delete_, "/z"), row(Method::get, "/a")));
  EXPECT_FALSE(method_path_is_less(row(Method::get, "/a"), row(Method::delete_, "/z")));
  EXPECT_TRUE(method_path_is_less(row(Method::head, "/a"), row(Method::put, "/b")));
  EXPECT_FALSE(method_path_is_less(row(Method::put, "/a"), row(Method::head, "/a")));
  // A path that is a prefix of another sorts first.
  EXPECT_TRUE(method_path_is_less(row(Method::get, "/a"), row(Method::get, "/a/")));
  // Bytes compare unsigned: a non-ASCII path sorts after every ASCII one.
  EXPECT_TRUE(method_path_is_less(row(Method::get, "/~"), row(Method::get, "/\xC3\xA9")));
}

// With weak_threshold 0.5 and only the parameters column, 0 of a nonzero total is red, below half
// is yellow, and the rest are green, including 0/0. Rows run red, then yellow, then green. Within
// green the parameterless /a comes after /b and /e although its path sorts first, so path is not
// the only key.
TEST(MarkdownReportTest, TestedOrderAndClasses) {
  CoverageModel model;
  auto add = [&](std::string path, std::uint64_t covered, std::uint64_t total) {
    Operation& operation = add_operation(model, path, Method::get);
    operation.hits = 1;
    for (std::uint64_t p = 0; p < total; ++p) {
      operation.parameters.push_back(p < covered ? covered_parameter(ParameterLocation::query, "c")
                                                 : missed_parameter(ParameterLocation::query, "m"));
    }
  };
  add("/a", 0, 0);
  add("/b", 1, 1);
  add("/c", 1, 4);
  add("/d", 0, 3);
  add("/e", 3, 4);
  add("/a1", 0, 1);
  const MarkdownOptions options{.weak_threshold = 0.5, .columns = ReportColumns{ReportColumns::parameters}};
  const std::string text = markdown(model, options);
  EXPECT_EQ(line_starting(text, "### "), "### 🔴 Tested (6)");
  // 30 is the byte length of the alignment row with one extra centred column.
  const std::size_t start = text.find("|:---:|--------|------|:---:|\n") + 30;
  EXPECT_EQ(text.substr(start, text.find("\n\n", start) + 1 - start),
            "| 🔴 | `GET` | `/a1` | 0/1 |\n"
            "| 🔴 | `GET` | `/d` | 0/3 |\n"
            "| 🟡 | `GET` | `/c` | 1/4 |\n"
            "| 🟢 | `GET` | `/b` | 1/1 |\n"
            "| 🟢 | `GET` | `/e` | 3/4 |\n"
            "| 🟢 | `GET` | `/a` | 0/0 |\n");
}

// A threshold case: the weak_threshold value and the headline, status block, first ### heading and
// row marks it must produce.
struct ThresholdCase {
  double threshold;
  std::string headline;
  std::string status;
  std::string tested_heading;
  std::string marks;  // of /half (1 of 2) and /none (0 of 1), in that order of the table
};

class MarkdownThresholdTest : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P(MarkdownThresholdTest, MovesOperationsBetweenClasses) {
  const ThresholdCase& c = GetParam();
  CoverageModel model;
  // The model holds /half at 1 of 2 covered, /none at 0 of 1 and /free with no parameters, and all
  // three are called.
  Operation& half = add_operation(model, "/half", Method::get);
  half.hits = 1;
  half.parameters.push_back(covered_parameter(ParameterLocation::query, "a"));
  half.parameters.push_back(missed_parameter(ParameterLocation::query, "b"));
  Operation& none = add_operation(model, "/none", Method::get);
  none.hits = 1;
  none.parameters.push_back(missed_parameter(ParameterLocation::query, "a"));
  add_operation(model, "/free", Method::get).hits = 1;
  const std::string text = markdown(model, MarkdownOptions{.weak_threshold = c.threshold});
  EXPECT_EQ(line_starting(text, "## "), c.headline);
  const std::size_t status_start = text.find("\n\n") + 2;
  EXPECT_EQ(text.substr(status_start, text.find("\n\n", status_start) + 1 - status_start), c.status);
  EXPECT_EQ(line_starting(text, "### "), c.tested_heading);
  std::string marks;
  for (std::string_view path : {"/none", "/half"}) {
    // Each mark is found from the backtick that closes the method cell, then back to the row
    // start. The + 3 skips the line feed, pipe and space, and the 4 bytes read are one mark emoji.
    const std::size_t at = text.find(std::string("` | `") + std::string(path) + "`");
    marks += text.substr(text.rfind("\n| ", at) + 3, 4) + " ";
  }
  EXPECT_EQ(marks, c.marks);
}

// At 1.0, /half's ratio 0.5 is below the threshold and is yellow partial; at 0.5 it is not below
// and turns green. In every case /none keeps its red mark, so the Tested heading stays red even
// when nothing counts as partial.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownThresholdTest,
    ::testing::Values(
        ThresholdCase{1.0, "## All 3 operations tested — 2 with partial coverage. Please review.",
                      "`🔴 2` partial  \n`✅ 1` tested\n", "### 🔴 Tested (3)", "🔴 🟡 "},
        ThresholdCase{0.5, "## All 3 operations tested — 1 with partial coverage. Please review.",
                      "`🔴 1` partial  \n`✅ 2` tested\n", "### 🔴 Tested (3)", "🔴 🟢 "},
        // Above 1 every called operation with parameters is partial.
        ThresholdCase{2.0, "## All 3 operations tested — 2 with partial coverage. Please review.",
                      "`🔴 2` partial  \n`✅ 1` tested\n", "### 🔴 Tested (3)", "🔴 🟡 "},
        // At 0 or below nothing is partial, so the partial sign is never red.
        ThresholdCase{0.0, "## All 3 operations tested.", "`✅ 3` tested\n", "### 🔴 Tested (3)", "🔴 🟢 "},
        ThresholdCase{-1.0, "## All 3 operations tested.", "`✅ 3` tested\n", "### 🔴 Tested (3)",
                      "🔴 🟢 "},
        // NaN compares with nothing: no ratio lies below it.
        ThresholdCase{std::numeric_limits<double>::quiet_NaN(), "## All 3 operations tested.",
                      "`✅ 3` tested\n", "### 🔴 Tested (3)", "🔴 🟢 "}));

// With a half-covered operation and no zero-coverage one, both the partial status sign and the
// Tested heading are yellow.
TEST(MarkdownReportTest, PartialSignIsYellowWithoutAnUncoveredOperation) {
  CoverageModel model;
  Operation& half = add_operation(model, "/half", Method::get);
  half.hits = 1;
  half.parameters.push_back(covered_parameter(ParameterLocation::query, "a"));
  half.parameters.push_back(missed_parameter(ParameterLocation::query, "b"));
  const std::string text = markdown(model);
  EXPECT_NE(text.find("\n`🟡 1` partial  \n\n"), std::string::npos) << text;
  EXPECT_EQ(line_starting(text, "### "), "### 🟡 Tested (1)");
}

// A bar line case: counts, the width the count text is right-aligned to, and the text expected
// after the label.
struct BarCase {
  std::uint64_t covered;
  std::uint64_t total;
  std::size_t width;
  std::string expected;
};

class MarkdownBarTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(MarkdownBarTest, Line) {
  const BarCase& c = GetParam();
  std::string text;
  StringWriter out(text);
  // The count field is two spaces plus covered/total right-aligned to width, then two more spaces
  // and the percent right-aligned to four. So 8/20 at width 5 becomes three spaces, 8/20, four
  // spaces and 40%.
  write_summary_bar_line(out, "Keywords    ", c.covered, c.total, c.width);
  EXPECT_EQ(text, "Keywords    " + c.expected + "\n");
}

// Cells are covered/total times 20 and the percent is the ratio times 100, each rounded. 1/40 is
// 0.5 cell to 1 and 2.5% to 3%, and 2/3 is 13.3 cells to 13 and 66.7% to 67%. A zero total gives
// an empty bar and a dash right-aligned to the width like the counts.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownBarTest,
    ::testing::Values(BarCase{8, 20, 5, bar(8) + "   8/20    40%"},
                      // 2.5 cells and 12.5% round up.
                      BarCase{1, 8, 3, bar(3) + "  1/8    13%"}, BarCase{1, 40, 4, bar(1) + "  1/40     3%"},
                      BarCase{1, 3, 3, bar(7) + "  1/3    33%"}, BarCase{2, 3, 3, bar(13) + "  2/3    67%"},
                      BarCase{0, 7, 3, bar(0) + "  0/7     0%"},
                      BarCase{7, 7, 6, bar(20) + "     7/7   100%"},
                      BarCase{1234, 1234, 9, bar(20) + "  1234/1234   100%"},
                      // 399/400 is 19.95 cells: rounded to 20, never more.
                      BarCase{399, 400, 7, bar(20) + "  399/400   100%"}, BarCase{0, 0, 1, bar(0) + "  —"},
                      BarCase{0, 0, 4, bar(0) + "     —"}));

// The first three of twelve operations are called: 3 of 12 is 5 cells and 25%. The widest count
// text, 3/12, is 4 characters, so the dash line gets two separator spaces and three pad spaces.
TEST(MarkdownReportTest, CountWidthComesFromLinesWithATotal) {
  CoverageModel model;
  for (int i = 0; i < 12; ++i)
    add_operation(model, "/p" + std::to_string(i), Method::get).hits = i < 3 ? 1 : 0;
  const std::string text = markdown(model);
  // "3/12" is the widest; the lines without a total right-align their dash to it.
  EXPECT_EQ(line_starting(text, "Operations"), "Operations  " + bar(5) + "  3/12    25%");
  EXPECT_EQ(line_starting(text, "Examples"), "Examples    " + bar(0) + "     —");
}

// An overflow case: how many untested rows, how many table headers, the details summary line
// expected, and the section's last line.
struct OverflowCase {
  std::size_t rows;
  std::size_t tables;
  std::string summary;  // empty: no details block
  std::string last_line;
};

class MarkdownOverflowTest : public ::testing::TestWithParam<OverflowCase> {};

TEST_P(MarkdownOverflowTest, UntestedSection) {
  const OverflowCase& c = GetParam();
  CoverageModel model;
  char path[32];
  for (std::size_t i = 0; i < c.rows; ++i) {
    // Zero-padding to three digits keeps path order equal to numeric order, so /p049 is the 50th
    // row.
    std::snprintf(path, sizeof path, "/p%03zu", i);
    add_operation(model, path, Method::get);
  }
  std::vector<MarkdownRow> rows;
  for (const PathItem& item : model.paths) {
    std::size_t position = 0;
    // Each path holds one GET, so position 0 yields it; none of these operations has hits.
    auto entry = next_method_operation(item.methods, position);
    rows.push_back(build_markdown_row(entry->first, item.path, *entry->second));
  }
  std::vector<const MarkdownRow*> pointers;
  // Pointers are taken only after rows is fully built, so no later reallocation can leave them
  // dangling.
  for (const MarkdownRow& row : rows) pointers.push_back(&row);
  std::string text;
  StringWriter out(text);
  write_untested_section(out, pointers, MarkdownOptions{.report_url = "https://r.example/x"});
  EXPECT_TRUE(text.starts_with("### ❌ Untested (" + std::to_string(c.rows) + ")\n\n| | Method | Path |"));
  EXPECT_EQ(occurrences(text, "| | Method | Path"), c.tables);
  EXPECT_EQ(occurrences(text, "| ❌ | `GET`"), std::min<std::size_t>(c.rows, 50));
  // Rows in order, the 50th the last one listed.
  if (c.rows >= 50) {
    EXPECT_NE(text.find("`/p049` | 0/0 | 0/0 | 0/0 | 0/0 |\n"), std::string::npos);
    EXPECT_EQ(text.find("`/p050`"), std::string::npos);
  }
  if (c.summary.empty()) {
    EXPECT_EQ(text.find("<details>"), std::string::npos);
  } else {
    EXPECT_NE(text.find("| 0/0 | 0/0 | 0/0 | 0/0 |\n\n<details>\n" + c.summary +
                        "\n\n| | Method | Path | Parameters | Keywords | Responses | Examples |\n"
                        "|:---:|--------|------|:---:|:---:|:---:|:---:|\n"
                        "| ❌ | `GET` | `/p010` |"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("| 0/0 |\n\n</details>\n"), std::string::npos);
  }
  // Searching back from before the final line feed isolates the section's last line.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), c.last_line + "\n");
}

// The first 10 rows form a plain table, and rows 11 to 50 go in a details block that repeats the
// table header. Rows past 50 are only counted in a closing line, which links the report URL when
// one is set. With 0 rows the header and alignment row are still written.
INSTANTIATE_TEST_SUITE_P(
    Cases, MarkdownOverflowTest,
    ::testing::Values(OverflowCase{0, 1, "", "|:---:|--------|------|:---:|:---:|:---:|:---:|"},
                      OverflowCase{10, 1, "", "| ❌ | `GET` | `/p009` | 0/0 | 0/0 | 0/0 | 0/0 |"},
                      OverflowCase{11, 2, "<summary>1 more</summary>", "</details>"},
                      OverflowCase{50, 2, "<summary>40 more</summary>", "</details>"},
                      OverflowCase{51, 2, "<summary>40 more</summary>",
                                   "… and 1 more — [view full report](https://r.example/x)"},
                      OverflowCase{75, 2, "<summary>40 more</summary>",
                                   "… and 25 more — [view full report](https://r.example/x)"}));

// The same limits apply to the Tested section: 52 called operations leave 2 unlisted, and without
// a report URL the closing line has no link.
TEST(MarkdownReportTest, OverflowLineWithoutReportUrl) {
  CoverageModel model;
  for (int i = 0; i < 52; ++i) add_operation(model, "/p" + std::to_string(100 + i), Method::get).hits = 1;
  const std::string text = markdown(model);
  EXPECT_NE(text.find("</details>\n\n… and 2 more\n\n---\n\n" + kFooter), std::string::npos) << text;
  EXPECT_EQ(line_starting(text, "### "), "### 🟢 Tested (52)");
}

TEST(MarkdownReportTest, KeywordsColumnOnly) {
  CoverageModel model = mixed_model();
  // No parameter seen at all: the parameter warning is written although its column is not.
  for (PathItem& item : model.paths) {
    std::size_t position = 0;
    // Walks every operation of each path by advancing position until next_method_operation returns
    // empty, then zeroes each parameter's presence_count.
    while (auto entry = next_method_operation(item.methods, position)) {
      for (Parameter& parameter : entry->second->parameters) parameter.keywords.presence_count = 0;
    }
  }
  const std::string text =
      markdown(model, MarkdownOptions{.columns = ReportColumns{ReportColumns::keywords}});
  // Keyword coverage stays 3 of 6 after every parameter becomes unseen, and the warning reports
  // all 6 parameters.
  EXPECT_NE(
      text.find("```\n"
                "Operations  " +
                bar(11) +
                "  4/7    57%\n"
                "Keywords    " +
                bar(10) +
                "  3/6    50%\n"
                "```\n"
                "> ⚠️ **Parameter coverage is 0%** — 6 parameters defined but none were tested.\n\n"),
      std::string::npos)
      << text;
  EXPECT_NE(
      text.find(
          "| | Method | Path | Keywords |\n|:---:|--------|------|:---:|\n| ❌ | `DELETE` | `/a` | 0/1 |\n"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("| 🔴 | `POST` | `/b` | 0/1 |\n"), std::string::npos);
}

// The flags are given examples first, yet Parameters precedes Examples in both the bars and the
// table, so the output order is fixed.
TEST(MarkdownReportTest, ColumnsFollowBitOrder) {
  const std::string text = markdown(
      mixed_model(),
      MarkdownOptions{.columns = ReportColumns{ReportColumns::examples | ReportColumns::parameters}});
  EXPECT_NE(text.find("```\nOperations  " + bar(11) + "  4/7    57%\nParameters  " + bar(10) +
                      "  3/6    50%\nExamples    " + bar(20) + "  1/1   100%\n```\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("| | Method | Path | Parameters | Examples |\n|:---:|--------|------|:---:|:---:|\n"),
            std::string::npos);
  EXPECT_NE(text.find("| 🟢 | `GET` | `/a` | 2/2 | 1/1 |\n"), std::string::npos);
}

TEST(MarkdownReportTest, Footer) {
  // Each footer is checked alone and as the end of an empty model's report. An empty sub_text
  // still adds a blank line and empty sub tags, so presence decides and not content.
  const std::vector<std::pair<MarkdownOptions, std::string>> cases = {
      {{}, kFooter},
      {{.sub_text = ""}, kFooter + "\n<sub></sub>\n"},
      {{.report_url = "u"},
       "📊 [View full report](u) | Powered by [Veldmark](https://veldmark.dev) v0.23.4\n"},
      {{.report_url = "u", .sub_text = "*x*"},
       "📊 [View full report](u) | Powered by [Veldmark](https://veldmark.dev) v0.23.4\n\n<sub>*x*</sub>\n"},
  };
  for (const auto& [options, expected] : cases) {
    std::string text;
    StringWriter out(text);
    write_markdown_footer(out, options);
    EXPECT_EQ(text, expected);
    EXPECT_TRUE(markdown(CoverageModel{}, options).ends_with("---\n\n" + expected));
  }
}

TEST(MarkdownReportTest, PathCellsAreCodeSpansThatHoldTheirText) {
  CoverageModel model;
  // The pipe gets a backslash so it cannot end the cell, and because the path holds single
  // backticks the span opens and closes with two.
  add_operation(model, "/a|b/`c`/<d>", Method::get);
  // Markup other than the cell's own is left as it is: a code span shows it literally.
  EXPECT_NE(markdown(model).find("| ❌ | `GET` | ``/a\\|b/`c`/<d>`` | 0/0 | 0/0 | 0/0 | 0/0 |\n"),
            std::string::npos);
}

TEST(MarkdownReportTest, IllFormedTextIsABrokenInvariant) {
  CoverageModel model;
  // A 0xFF byte is never valid UTF-8, so the writer throws InvariantError. The inner catch checks
  // the message and rethrows, so EXPECT_THROW still sees the type.
  add_operation(model, "/\xFF", Method::get);
  EXPECT_THROW(
      {
        try {
          markdown(model);
        } catch (const InvariantError& error) {
          EXPECT_STREQ(error.what(), "markdown output is always valid UTF-8");
          throw;
        }
      },
      InvariantError);
}

// format fills each {} in order and appends to the text already present, and write_char encodes a
// code point as 1 to 4 UTF-8 bytes. write_right_aligned pads by characters, so the 3-byte dash
// gets two spaces at width 3, while text wider than the width is written whole. Too few or too
// many arguments for the placeholders throw InvariantError.
TEST(StringWriterTest, Appends) {
  std::string text = "x";
  StringWriter out(text);
  out.format("{} of {}: {}", std::uint64_t{3}, 18446744073709551615ull, std::string_view("ok"));
  out.write_char(U'a');
  out.write_char(U'é');
  out.write_char(U'—');
  out.write_char(U'🔴');
  out.write_right_aligned("—", 3);
  out.write_right_aligned("12345", 3);
  EXPECT_EQ(text, "x3 of 18446744073709551615: oka\xC3\xA9\xE2\x80\x94\xF0\x9F\x94\xB4  —12345");
  EXPECT_THROW(out.format("{} {}", std::uint64_t{1}), InvariantError);
  EXPECT_THROW(out.format("{}", std::uint64_t{1}, std::uint64_t{2}), InvariantError);
}
