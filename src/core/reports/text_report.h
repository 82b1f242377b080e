// The terminal report: parameter coverage per operation as a table with a TOTAL row, fitted to a
// width, optionally coloured, optionally followed by the parameters never seen. Only reads the
// coverage model.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/reports/report_options.h"
#include "core/reports/text_table.h"
#include "http/methods.h"

namespace vt::core::reports {

inline constexpr std::size_t kOperationColumnMinWidth = 30;
// The widest a terminal can be (its size is told in 16 bits): a table narrower than the width it
// is fitted to grows to that width, but never beyond this one, so that a width of any size asks
// for nothing in proportion to it.
inline constexpr std::size_t kWidestTerminal = 65535;

struct OperationsTableRow {
  std::optional<double> cover;  // covered / params * 100; absent without parameters
  std::uint8_t color = 0;       // SGR code of the Missed, Partial and Cover cells; 0: none
  bool is_total = false;
  http::Method method = http::Method::none;
  std::string_view path;  // borrowed from the model
  std::uint64_t missed = 0;
  std::uint64_t partial = 0;
  std::uint64_t params = 0;  // missed + partial + covered
};

// Parameters of one operation by class: never seen, seen but with a keyword not full (a bare
// "/$ref" entry aside), seen with every keyword full.
struct ParameterClasses {
  std::uint64_t missed = 0;
  std::uint64_t partial = 0;
  std::uint64_t covered = 0;
};
ParameterClasses classify_parameters(const Operation& operation);

// 32 at 100% (within 2^-52), 33 from 80%, 31 below; 0 without a percentage or when not coloured.
std::uint8_t cover_color(std::optional<double> cover, bool colored);

std::array<std::string, 5> operations_table_header();
std::array<std::string, 5> operations_table_row(const OperationsTableRow& row);
// Header, rows (TOTAL last) and the report's column layout; not yet fitted to a width.
TextTable build_operations_table(std::span<const OperationsTableRow> rows);

// The table fitted to `options.width` (grown to kWidestTerminal columns at most: a wider width
// only means that no cell wraps), then the uncovered parameters when asked for; no final line
// feed.
std::string write_text_report(const CoverageModel& model, const TextReportOptions& options);

}  // namespace vt::core::reports
