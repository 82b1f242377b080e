// The Markdown pull-request comment: a marker line, a one-line verdict, status counts, text bar
// charts, warnings for dimensions declared but never tested, tables of the untested and tested
// operations and a footer. It counts straight from the coverage model (no OperationReport is
// built) and only reads it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/reports/dimensions.h"
#include "core/reports/report_options.h"
#include "core/reports/string_writer.h"
#include "http/methods.h"

namespace vt::core::reports {

inline constexpr std::string_view kMarkdownMarker = "<!-- veldmark-coverage-report -->";
inline constexpr std::string_view kProductSite = "https://veldmark.dev";

// One operation's counters. A parameter is covered when it was seen and all its keywords (other
// than a bare "/$ref") are full; responses count the documented ones plus the default response;
// the operation itself is 1 of 1 when called, 0 of 1 otherwise. Response keywords are not
// counted.
struct MarkdownRow {
  http::Method method = http::Method::none;
  std::string_view path;  // borrowed from the model
  std::uint64_t hits = 0;
  PerDimension<CoveredOfTotal> counts;
};

// The rows' counters added up.
using MarkdownTotals = PerDimension<CoveredOfTotal>;

using MarkdownRows = std::span<const MarkdownRow* const>;

MarkdownRow build_markdown_row(http::Method method, std::string_view path, const Operation& operation);

// The class of a called operation: 0 parameters declared and none covered, 1 covered below the
// threshold, 2 covered at or above it (also for a threshold that compares with nothing, NaN),
// 3 no parameters declared.
int coverage_class(const MarkdownRow& row, double weak_threshold);

// Order of the untested rows: DELETE, PATCH, POST, GET, then every other method; then by path,
// byte by byte.
bool method_path_is_less(const MarkdownRow& a, const MarkdownRow& b);

// The whole comment; every line ends with a line feed. Stops with "markdown output is always
// valid UTF-8" should the text not be (the model's texts are).
std::string write_markdown_report(const std::vector<PathItem>& paths, const MarkdownOptions& options);

// One bar line: `label` (12 characters), then 20 cells of bar, "covered/total" right-aligned to
// `count_width` and the rounded percentage; for a total of 0 an empty bar and an em dash.
void write_summary_bar_line(StringWriter& out, std::string_view label, std::uint64_t covered,
                            std::uint64_t total, std::size_t count_width);
// `text` as a code span that stays inside its table cell: "|" escaped, CR and LF made spaces, and
// a fence of backticks longer than any run of them inside.
void write_code_cell(StringWriter& out, std::string_view text);
void write_zero_coverage_warnings(StringWriter& out, const MarkdownTotals& totals);
void write_untested_section(StringWriter& out, MarkdownRows rows, const MarkdownOptions& options);
void write_tested_section(StringWriter& out, MarkdownRows rows, const MarkdownOptions& options);
void write_markdown_table_header(StringWriter& out, ReportColumns columns);
void write_untested_table(StringWriter& out, MarkdownRows rows, ReportColumns columns);
void write_tested_table(StringWriter& out, MarkdownRows rows, const MarkdownOptions& options);
void write_markdown_footer(StringWriter& out, const MarkdownOptions& options);

}  // namespace vt::core::reports
