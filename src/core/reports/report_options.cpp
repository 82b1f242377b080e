/*
 * Validates the list arguments that pick Markdown columns and the terminal report's extra section,
 * matching each item against a fixed lower-case word without regard to ASCII case. Column words
 * and their order come from kReportColumns and dimension_word in both parsing and the error
 * suffix, so the words accepted and the words listed as valid come from one table.
 */
#include "core/reports/report_options.h"

namespace vt::core::reports {

namespace {

constexpr std::string_view kShowMissingItem = "parameter";

// Only 'A' to 'Z' shift; every other byte, including those above 0x7F, passes through unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// `expected` is lower-case ASCII; non-ASCII bytes of `text` only ever match themselves.
bool equals_ignoring_ascii_case(std::string_view text, std::string_view expected) {
  // Lengths must agree first, so "parameters" never matches "parameter".
  if (text.size() != expected.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ascii_lower(text[i]) != expected[i]) return false;
  }
  return true;
}

std::string valid_columns_suffix() { return ". Valid columns: " + format_columns(ReportColumns::all()); }

}  // namespace

std::string format_columns(ReportColumns columns) {
  std::string out;
  for (const ReportColumn& column : kReportColumns) {
    if (!columns.has(column.bit)) continue;
    if (!out.empty()) out += ", ";
    out += dimension_word(column.dimension);
  }
  return out;
}

Result<ReportColumns> parse_markdown_columns(const std::optional<std::vector<std::string>>& columns) {
  // An absent list selects all four columns, while a present but empty list is an error rather
  // than zero columns.
  if (!columns) return ReportColumns::all();
  if (columns->empty()) return Error{"columns must not be empty" + valid_columns_suffix()};
  ReportColumns selected = ReportColumns::none();
  for (const std::string& item : *columns) {
    bool matched = false;
    for (const ReportColumn& column : kReportColumns) {
      if (equals_ignoring_ascii_case(item, dimension_word(column.dimension))) {
        // Bits are ORed, so a repeated name such as "Keywords" then "keywords" only sets the same
        // bit again, and the input order has no effect on the result.
        selected.bits |= column.bit;
        matched = true;
        break;
      }
    }
    // Stops at the first unknown item, quoting it as given, not lower-cased.
    if (!matched) return Error{"unknown column: " + item + valid_columns_suffix()};
  }
  return selected;
}

Result<bool> parse_show_missing(const std::optional<std::vector<std::string>>& items) {
  if (!items) return false;
  for (const std::string& item : *items) {
    if (!equals_ignoring_ascii_case(item, kShowMissingItem)) {
      return Error{"Invalid report item: " + item + ". Possible values: " + std::string(kShowMissingItem)};
    }
  }
  // Every item has matched by now, so this is false only for an empty list.
  return !items->empty();
}

}  // namespace vt::core::reports
