/*
 * Builds the Markdown coverage summary. write_markdown_report makes one MarkdownRow of
 * covered/total counts per operation via build_markdown_row and sums the rows into totals. It
 * splits the rows into untested (no hits) and tested, sorts each group and derives a Verdict. It
 * then writes the marker, headline, status lines, fenced summary bars, zero-coverage warnings, the
 * two sections and the footer. coverage_class grades tested rows by their parameter ratio against
 * options.weak_threshold, and that grade picks the marks and the sort order. Each section lists at
 * most 50 rows and counts the rest, and the finished text must be well-formed UTF-8.
 */
#include "core/reports/markdown_report.h"

#include <algorithm>
#include <cmath>

#include "core/reports/counting.h"
#include "core/reports/display_width.h"
#include "core/reports/report_model.h"

namespace vt::core::reports {

namespace {

constexpr std::string_view kUntestedMark = "\u274C";    // ❌
constexpr std::string_view kTestedMark = "\u2705";      // ✅
constexpr std::string_view kRedMark = "\U0001F534";     // 🔴
constexpr std::string_view kYellowMark = "\U0001F7E1";  // 🟡
constexpr std::string_view kGreenMark = "\U0001F7E2";   // 🟢
constexpr std::string_view kFullBlock = "\u2588";       // █
constexpr std::string_view kLightShade = "\u2591";      // ░
constexpr std::string_view kEmDash = "\u2014";          // —
constexpr std::string_view kFence = "```\n";
constexpr std::string_view kRule = "---\n";

// Width of a summary bar, in block characters.
constexpr std::size_t kBarCells = 20;
constexpr std::size_t kFirstTableRows = 10;
// This total includes the first table, so the folded table holds at most 40 rows.
constexpr std::size_t kListedRows = 50;  // the first table and the one inside <details>

// Shorter labels are padded with spaces, and longer ones are kept whole.
constexpr std::size_t kLabelWidth = 12;  // of a summary line's label

const CoveredOfTotal& parameters_of(const MarkdownRow& row) { return row.counts[Dimension::parameters]; }

// Divides by the parameter total; is_partial and coverage_class check that total before calling.
double parameter_ratio(const MarkdownRow& row) {
  return static_cast<double>(parameters_of(row).covered) / static_cast<double>(parameters_of(row).total);
}

// Tested rows with declared parameters whose ratio lies below the threshold (P of the headline).
bool is_partial(const MarkdownRow& row, double weak_threshold) {
  return parameters_of(row).total > 0 && parameter_ratio(row) < weak_threshold;
}

// DELETE sorts first, then PATCH, POST and GET. Every other method shares rank 4 and is ordered by
// path.
int method_rank(http::Method method) {
  switch (method) {
    case http::Method::delete_:
      return 0;
    case http::Method::patch:
      return 1;
    case http::Method::post:
      return 2;
    case http::Method::get:
      return 3;
    default:
      return 4;
  }
}

// Class 0 is red and 1 is yellow. Classes 2 and 3, where 3 means no declared parameters, are both
// green.
std::string_view class_mark(int coverage) {
  switch (coverage) {
    case 0:
      return kRedMark;
    case 1:
      return kYellowMark;
    default:
      return kGreenMark;
  }
}

// Rounded to the nearest integer, halves away from zero.
std::uint64_t rounded(double value) { return static_cast<std::uint64_t>(std::round(value)); }

// For example, "3/7".
std::string counts_text(std::uint64_t covered, std::uint64_t total) {
  std::string text;
  StringWriter out(text);
  out.format("{}/{}", covered, total);
  return text;
}

// The operations line always comes first, followed by one line per enabled column in
// kReportColumns order. count_width is the widest "covered/total" among lines with a nonzero total
// and at least 1. With 12/15 and 3/4 it is 5, and a line with total 0 right-aligns its em dash in
// that width.
void write_summary_lines(StringWriter& out, const MarkdownTotals& totals, ReportColumns columns) {
  std::vector<Dimension> lines = {Dimension::operations};
  for (const ReportColumn& column : kReportColumns) {
    if (columns.has(column.bit)) lines.push_back(column.dimension);
  }
  std::size_t count_width = 1;
  for (Dimension line : lines) {
    const CoveredOfTotal& counts = totals[line];
    if (counts.total > 0)
      count_width = std::max(count_width, counts_text(counts.covered, counts.total).size());
  }
  for (Dimension line : lines) {
    std::string label(dimension_title(line));
    label.resize(std::max(label.size(), kLabelWidth), ' ');
    write_summary_bar_line(out, label, totals[line].covered, totals[line].total, count_width);
  }
}

// Opens a table row with the mark, the method name in backticks and the path as a code cell; the
// callers add the count cells.
void write_row_start(StringWriter& out, std::string_view mark, const MarkdownRow& row) {
  out.format("| {} | `{}` | ", mark, http::method_name(row.method));
  write_code_cell(out, row.path);
}

// Each headline has a plain wording and a pull-request wording, picked by options.is_pull_request.
struct Headline {
  std::string_view plain;
  std::string_view pull_request;
};

constexpr Headline kAllUntested = {"## All {} {} untested. Please review.\n",
                                   "## Merging this PR will leave all {} {} untested. Please review.\n"};
constexpr Headline kSomeUntested = {"## {} of {} {} untested. Please review.\n",
                                    "## Merging this PR will leave {} of {} {} untested. Please review.\n"};
constexpr Headline kNoParameterCovered = {
    "## All {} {} tested \u2014 but 0% parameter coverage. Please review.\n",
    "## Merging this PR leaves all {} {} tested \u2014 but 0% parameter coverage. Please review.\n"};
constexpr Headline kSomePartial = {
    "## All {} {} tested \u2014 {} with partial coverage. Please review.\n",
    "## Merging this PR leaves all {} {} tested \u2014 {} with partial coverage. Please review.\n"};
constexpr std::string_view kAllTested = "## All {} {} tested.\n";

// `tested` counts tested rows that are not partial, so untested + partial + tested equals
// operations.
struct Verdict {
  std::uint64_t operations = 0;  // N
  std::uint64_t untested = 0;    // U
  std::uint64_t partial = 0;     // P
  std::uint64_t tested = 0;      // F
};

// The first matching case wins: all untested (only when there is at least one operation), some
// untested, parameters declared but none covered, some partial, and otherwise all tested. With 5
// operations and 2 untested this gives "## 2 of 5 operations untested. Please review." Zero
// operations fall through to "All 0 operations tested."
void write_headline(StringWriter& out, const Verdict& verdict, const MarkdownTotals& totals,
                    bool is_pull_request) {
  const std::uint64_t n = verdict.operations;
  // Only exactly 1 is singular, so 0 reads "operations".
  const std::string_view noun = n == 1 ? "operation" : "operations";
  auto pick = [&](const Headline& headline) {
    return is_pull_request ? headline.pull_request : headline.plain;
  };
  if (n > 0 && verdict.untested == n) {
    out.format(pick(kAllUntested), n, noun);
  } else if (verdict.untested > 0) {
    out.format(pick(kSomeUntested), verdict.untested, n, noun);
  } else if (totals[Dimension::parameters].total > 0 && totals[Dimension::parameters].covered == 0) {
    out.format(pick(kNoParameterCovered), n, noun);
  } else if (verdict.partial > 0) {
    out.format(pick(kSomePartial), n, noun, verdict.partial);
  } else {
    // The all-tested headline has one wording, used with or without a pull request.
    out.format(kAllTested, n, noun);
  }
}

// With nothing untested or partial there is a single tested line. Otherwise each nonzero count
// gets its own line, and the trailing two spaces force Markdown line breaks between them.
void write_status_lines(StringWriter& out, const Verdict& verdict, std::string_view partial_mark) {
  if (verdict.untested == 0 && verdict.partial == 0) {
    out.format("`{} {}` tested\n", kTestedMark, verdict.tested);
    return;
  }
  if (verdict.untested > 0) out.format("`{} {}` untested  \n", kUntestedMark, verdict.untested);
  if (verdict.partial > 0) out.format("`{} {}` partial  \n", partial_mark, verdict.partial);
  if (verdict.tested > 0) out.format("`{} {}` tested\n", kTestedMark, verdict.tested);
}

// The first ten rows in a table, the next forty folded into <details>, and a count of the rest.
template <typename WriteTable>
void write_section_body(StringWriter& out, MarkdownRows rows, const MarkdownOptions& options,
                        WriteTable write_table) {
  // With 75 rows: a table of 10, a "40 more" details block holding rows 10 to 49, then "… and 25
  // more". With 12 rows: a table of 10 and a details block of 2, with no trailing line.
  const std::size_t n = rows.size();
  write_table(rows.first(std::min(n, kFirstTableRows)));
  if (n > kFirstTableRows) {
    const std::size_t more = std::min(n - kFirstTableRows, kListedRows - kFirstTableRows);
    out.write("\n<details>\n");
    out.format("<summary>{} more</summary>\n\n", more);
    write_table(rows.subspan(kFirstTableRows, more));
    out.write("\n</details>\n");
  }
  if (n > kListedRows) {
    const std::uint64_t rest = n - kListedRows;
    if (options.report_url) {
      out.format("\n\u2026 and {} more \u2014 [view full report]({})\n", rest, *options.report_url);
    } else {
      out.format("\n\u2026 and {} more\n", rest);
    }
  }
}

}  // namespace

// An operation counts 1/1 when it has any hits and 0/1 otherwise. Example entries only feed the
// examples count, covered when valid > 0, and never affect keywords or parameters. Other entries
// count only when is_counted_keyword accepts them, and they are covered when is_full.
MarkdownRow build_markdown_row(http::Method method, std::string_view path, const Operation& operation) {
  MarkdownRow row;
  row.method = method;
  row.path = path;
  row.hits = operation.hits;
  row.counts[Dimension::operations] = {operation.hits > 0 ? 1u : 0u, 1};
  CoveredOfTotal& parameters = row.counts[Dimension::parameters];
  CoveredOfTotal& keywords = row.counts[Dimension::keywords];
  CoveredOfTotal& examples = row.counts[Dimension::examples];
  parameters.total = operation.parameters.size();
  for (const Parameter& parameter : operation.parameters) {
    bool all_full = true;
    for (const auto& [pointer, entry] : parameter.keywords) {
      if (entry.kind == jcover::EntryKind::example) {
        ++examples.total;
        if (entry.valid > 0) ++examples.covered;
        continue;
      }
      if (!is_counted_keyword(pointer, entry)) continue;
      ++keywords.total;
      if (is_full(entry)) {
        ++keywords.covered;
      } else {
        all_full = false;
      }
    }
    // A parameter is covered when it was present at least once and every counted keyword is full;
    // a present parameter with no counted keywords is covered.
    if (parameter.keywords.presence_count > 0 && all_full) ++parameters.covered;
  }
  // Each documented response, plus the default when there is one, adds one to the total and is
  // covered when it was received at least once.
  const ResponseCoverage& responses = operation.response_coverage;
  CoveredOfTotal& received = row.counts[Dimension::responses];
  received.total = responses.responses.size();
  for (const ResponseEntry& response : responses.responses) {
    if (response.count > 0) ++received.covered;
  }
  if (responses.has_default) {
    ++received.total;
    if (responses.default_response.count > 0) ++received.covered;
  }
  return row;
}

// Returns 3 for no parameters, 0 for none covered, 1 below the threshold and 2 at or above it.
// With a threshold of 0.5, 1/3 gives class 1 and 2/3 gives class 2.
int coverage_class(const MarkdownRow& row, double weak_threshold) {
  if (parameters_of(row).total == 0) return 3;
  if (parameters_of(row).covered == 0) return 0;
  return parameter_ratio(row) < weak_threshold ? 1 : 2;
}

bool method_path_is_less(const MarkdownRow& a, const MarkdownRow& b) {
  const int rank_a = method_rank(a.method);
  const int rank_b = method_rank(b.method);
  if (rank_a != rank_b) return rank_a < rank_b;
  return a.path < b.path;  // byte-wise (char_traits<char> compares as unsigned char)
}

// Builds an inline code span for a table cell. CR and LF become spaces because a table row cannot
// span lines, and pipes are escaped so they do not split the cell. The fence is one backtick
// longer than the longest run of backticks inside, so "a``b" is written as "```a``b```".
void write_code_cell(StringWriter& out, std::string_view text) {
  std::string content;
  content.reserve(text.size());
  std::size_t longest_run = 0;
  std::size_t run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest_run = std::max(longest_run, run);
    if (c == '\r' || c == '\n') {
      content.push_back(' ');
    } else if (c == '|') {
      content += "\\|";
    } else {
      content.push_back(c);
    }
  }
  // A space on each side keeps a backtick at either end off the fence; CommonMark strips exactly
  // one on each side, which also preserves content that itself begins and ends with a space.
  const bool all_spaces = content.find_first_not_of(' ') == std::string::npos;
  // Empty content is padded too, giving "`  `". Content made only of spaces is not padded for
  // having spaces at both ends.
  const bool pad = content.empty() || content.front() == '`' || content.back() == '`' ||
                   (!all_spaces && content.front() == ' ' && content.back() == ' ');
  const std::string fence(longest_run + 1, '`');
  out.write(fence);
  if (pad) out.write(" ");
  out.write(content);
  if (pad) out.write(" ");
  out.write(fence);
}

// Writes the label, a 20-cell bar, the counts right-aligned to count_width, and the percentage
// right-aligned in 4 columns. For 7/9 the bar gets round(15.56) = 16 full cells and 4 shaded ones,
// followed by "  78%". A total of 0 draws an all-shaded bar and an em dash, with no percentage.
void write_summary_bar_line(StringWriter& out, std::string_view label, std::uint64_t covered,
                            std::uint64_t total, std::size_t count_width) {
  out.write(label);
  if (total == 0) {
    out.write_repeated(kLightShade, kBarCells);
    out.write("  ");
    out.write_right_aligned(kEmDash, count_width);
    out.write("\n");
    return;
  }
  const double ratio = static_cast<double>(covered) / static_cast<double>(total);
  const std::size_t full =
      static_cast<std::size_t>(std::min<std::uint64_t>(rounded(ratio * 20.0), kBarCells));
  out.write_repeated(kFullBlock, full);
  out.write_repeated(kLightShade, kBarCells - full);
  out.write("  ");
  out.write_right_aligned(counts_text(covered, total), count_width);
  out.write("  ");
  std::string percent;
  StringWriter(percent).write_uint(rounded(ratio * 100.0));
  out.write_right_aligned(percent, 4);
  out.write("%\n");
}

// Each warning is a blockquote line written only when its dimension has a nonzero total and
// nothing covered.
void write_zero_coverage_warnings(StringWriter& out, const MarkdownTotals& totals) {
  const CoveredOfTotal& parameters = totals[Dimension::parameters];
  const CoveredOfTotal& keywords = totals[Dimension::keywords];
  if (parameters.total > 0 && parameters.covered == 0) {
    out.format(
        "> \u26A0\uFE0F **Parameter coverage is 0%** \u2014 {} parameters defined but none were tested.\n",
        parameters.total);
  }
  if (keywords.total > 0 && keywords.covered == 0) {
    out.format("> \u26A0\uFE0F **Keyword coverage is 0%** \u2014 {} keywords defined but none were tested.\n",
               keywords.total);
  }
}

// The mark column and every count column are centered; Method and Path keep the default alignment.
void write_markdown_table_header(StringWriter& out, ReportColumns columns) {
  out.write("| | Method | Path");
  for (const ReportColumn& column : kReportColumns) {
    if (columns.has(column.bit)) out.format(" | {}", dimension_title(column.dimension));
  }
  out.write(" |\n|:---:|--------|------");
  for (const ReportColumn& column : kReportColumns) {
    if (columns.has(column.bit)) out.write("|:---:");
  }
  out.write("|\n");
}

// The covered side is always written as 0, and only the totals come from the row.
void write_untested_table(StringWriter& out, MarkdownRows rows, ReportColumns columns) {
  write_markdown_table_header(out, columns);
  for (const MarkdownRow* row : rows) {
    write_row_start(out, kUntestedMark, *row);
    for (const ReportColumn& column : kReportColumns) {
      if (columns.has(column.bit)) out.format(" | 0/{}", row->counts[column.dimension].total);
    }
    out.write(" |\n");
  }
}

void write_tested_table(StringWriter& out, MarkdownRows rows, const MarkdownOptions& options) {
  write_markdown_table_header(out, options.columns);
  for (const MarkdownRow* row : rows) {
    write_row_start(out, class_mark(coverage_class(*row, options.weak_threshold)), *row);
    for (const ReportColumn& column : kReportColumns) {
      if (!options.columns.has(column.bit)) continue;
      const CoveredOfTotal& counts = row->counts[column.dimension];
      out.format(" | {}/{}", counts.covered, counts.total);
    }
    out.write(" |\n");
  }
}

void write_untested_section(StringWriter& out, MarkdownRows rows, const MarkdownOptions& options) {
  out.format("### {} Untested ({})\n\n", kUntestedMark, rows.size());
  write_section_body(out, rows, options,
                     [&](MarkdownRows part) { write_untested_table(out, part, options.columns); });
}

// The heading takes the mark of the lowest class among the rows, so one row with no covered
// parameters makes it red.
void write_tested_section(StringWriter& out, MarkdownRows rows, const MarkdownOptions& options) {
  int lowest = 3;
  for (const MarkdownRow* row : rows) lowest = std::min(lowest, coverage_class(*row, options.weak_threshold));
  out.format("### {} Tested ({})\n\n", class_mark(lowest), rows.size());
  write_section_body(out, rows, options, [&](MarkdownRows part) { write_tested_table(out, part, options); });
}

// With a report URL, the full-report link comes before the powered-by line. sub_text goes into a
// <sub> block after a blank line.
void write_markdown_footer(StringWriter& out, const MarkdownOptions& options) {
  if (options.report_url) {
    out.format("\U0001F4CA [View full report]({}) | Powered by [Veldmark]({}) v{}\n", *options.report_url,
               kProductSite, kVeldmarkVersion);
  } else {
    out.format("Powered by [Veldmark]({}) v{}\n", kProductSite, kVeldmarkVersion);
  }
  if (options.sub_text) out.format("\n<sub>{}</sub>\n", *options.sub_text);
}

// Walks each path item's operations through next_method_operation and adds every dimension of
// kDimensions into the totals.
std::string write_markdown_report(const std::vector<PathItem>& paths, const MarkdownOptions& options) {
  std::vector<MarkdownRow> rows;
  MarkdownTotals totals;
  for (const PathItem& item : paths) {
    std::size_t position = 0;
    while (auto entry = next_method_operation(item.methods, position)) {
      const MarkdownRow& row = rows.emplace_back(build_markdown_row(entry->first, item.path, *entry->second));
      for (const DimensionRow& dimension : kDimensions) {
        totals[dimension.dimension].covered += row.counts[dimension.dimension].covered;
        totals[dimension.dimension].total += row.counts[dimension.dimension].total;
      }
    }
  }

  const double threshold = options.weak_threshold;
  std::vector<const MarkdownRow*> untested;
  std::vector<const MarkdownRow*> tested;
  for (const MarkdownRow& row : rows) (row.hits == 0 ? untested : tested).push_back(&row);
  // Untested rows sort by method rank and then path. Tested rows sort by class (red first, rows
  // without parameters last) and then path. Both sorts are stable, so full ties keep their input
  // order.
  std::stable_sort(untested.begin(), untested.end(),
                   [](const MarkdownRow* a, const MarkdownRow* b) { return method_path_is_less(*a, *b); });
  std::stable_sort(tested.begin(), tested.end(), [threshold](const MarkdownRow* a, const MarkdownRow* b) {
    const int class_a = coverage_class(*a, threshold);
    const int class_b = coverage_class(*b, threshold);
    if (class_a != class_b) return class_a < class_b;
    return a->path < b->path;
  });

  Verdict verdict;
  verdict.operations = rows.size();
  verdict.untested = untested.size();
  bool some_uncovered = false;
  for (const MarkdownRow* row : tested) {
    if (is_partial(*row, threshold)) {
      ++verdict.partial;
    } else {
      ++verdict.tested;
    }
    // With a positive threshold, a row whose parameters are all uncovered has ratio 0, below the
    // threshold, so it was counted as partial just above, and the partial mark turns red. With a
    // threshold of 0 such a row counts as tested instead.
    if (parameters_of(*row).total > 0 && parameters_of(*row).covered == 0 && 0.0 < threshold)
      some_uncovered = true;
  }
  const std::string_view partial_mark = some_uncovered ? kRedMark : kYellowMark;

  std::string text;
  StringWriter out(text);
  out.write(kMarkdownMarker);
  out.write("\n");
  write_headline(out, verdict, totals, options.is_pull_request);
  out.write("\n");
  write_status_lines(out, verdict, partial_mark);
  out.write("\n");
  out.write(kFence);
  write_summary_lines(out, totals, options.columns);
  out.write(kFence);
  write_zero_coverage_warnings(out, totals);
  out.write("\n");
  if (!untested.empty()) {
    out.write(kRule);
    out.write("\n");
    write_untested_section(out, untested, options);
    out.write("\n");
  }
  if (!tested.empty()) {
    write_tested_section(out, tested, options);
    out.write("\n");
  }
  out.write(kRule);
  out.write("\n");
  write_markdown_footer(out, options);
  // Paths and option strings are copied into the text, so the whole output is checked for
  // well-formed UTF-8, and invariant_failed is called if the check fails.
  if (!is_well_formed_utf8(text)) invariant_failed("markdown output is always valid UTF-8");
  return text;
}

}  // namespace vt::core::reports
