// The options records of the Markdown, terminal and HTML reports, with their defaults and the
// validation of the list arguments that select Markdown columns and the terminal report's extra
// sections. Plain values built per call; no interpreter involved, so the renderers can read them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/reports/dimensions.h"
#include "util/result.h"

namespace vt::core::reports {

// One bit per Markdown column; the reports always show columns in bit order, whatever order the
// caller named them in.
struct ReportColumns {
  static constexpr std::uint8_t parameters = 1;
  static constexpr std::uint8_t keywords = 2;
  static constexpr std::uint8_t responses = 4;
  static constexpr std::uint8_t examples = 8;
  static constexpr std::uint8_t all_bits = 15;

  std::uint8_t bits = all_bits;

  bool has(std::uint8_t column) const { return (bits & column) != 0; }
  static constexpr ReportColumns all() { return ReportColumns{all_bits}; }
  static constexpr ReportColumns none() { return ReportColumns{0}; }
};

struct ReportColumn {
  std::uint8_t bit;
  Dimension dimension;  // whose word names the column
};

// In bit order, the order in which the reports show and list them.
inline constexpr std::array<ReportColumn, 4> kReportColumns = {{
    {ReportColumns::parameters, Dimension::parameters},
    {ReportColumns::keywords, Dimension::keywords},
    {ReportColumns::responses, Dimension::responses},
    {ReportColumns::examples, Dimension::examples},
}};

struct MarkdownOptions {
  std::optional<std::string> report_url;
  std::optional<std::string> sub_text;
  // A ratio (not a percentage) of covered to declared parameters; any value is accepted.
  double weak_threshold = 1.0;
  ReportColumns columns = ReportColumns::all();
  bool is_pull_request = false;
};

struct TextReportOptions {
  std::uint64_t width = 0;  // required from the caller
  bool show_missing_parameters = false;
  bool colored = true;
  bool skip_covered = false;
  bool skip_empty = false;
};

inline constexpr std::string_view kDefaultHtmlTitle = "Veldmark Report";

struct HtmlReportOptions {
  std::string title = std::string(kDefaultHtmlTitle);
  bool show_suggestions = false;
};

// "parameters, keywords, responses, examples" for all four; the names of the set bits in bit
// order, joined by ", "; empty for no column.
std::string format_columns(ReportColumns columns);

// None: all four. Names match without regard to ASCII case and may repeat. Errors: "columns must
// not be empty. Valid columns: ..." and "unknown column: {}. Valid columns: ..." (first unknown
// item, unchanged).
Result<ReportColumns> parse_markdown_columns(const std::optional<std::vector<std::string>>& columns);

// Whether to list the parameters never seen: None and [] give false; every item must be
// "parameter" in any ASCII case, else "Invalid report item: {}. Possible values: parameter".
Result<bool> parse_show_missing(const std::optional<std::vector<std::string>>& items);

// None gives 1.0; a given value is taken as it is, without a range check.
inline double weak_threshold_or_default(std::optional<double> value) { return value.value_or(1.0); }

}  // namespace vt::core::reports
