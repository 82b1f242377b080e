// The five metric cards at the top of the HTML report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/reports/statistics.h"

namespace vt::core::reports {

enum class CellState : std::uint8_t { neutral = 0, uncovered = 1, covered = 2, partial = 3 };

struct HtmlCellState {
  CellState state = CellState::neutral;
  std::string_view state_class;      // "state-neutral", "state-uncovered", "state-covered", "state-partial"
  double display_percent = 0.0;      // 100 when covered, tenths rounded down when partial
  std::uint64_t display_tenths = 0;  // the display percent in tenths, computed in integers
  double exact_percent = 0.0;        // covered / total * 100 when covered or partial, else 0
  bool has_counts = false;
  bool wide = false;  // the two counts have nine or more digits together
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  std::string_view message;  // "not declared" when neutral, the empty text when uncovered
  std::string_view label;
};

HtmlCellState html_cell_state(std::uint64_t covered, std::uint64_t total, std::string_view label,
                              std::string_view empty_text);

// The big number: "—", "0", "100", or the display percent with one decimal ("33.3").
std::string html_percent_text(const HtmlCellState& cell);
// The sub line: the message, "{covered} of {total} {label}", or "{covered} / {total} {label}" when wide.
std::string cell_counts_text(const HtmlCellState& cell);

// The five cards, then the end of the charts row.
void write_metric_cards(std::string& out, const CoverageStatistics& statistics);

}  // namespace vt::core::reports
