/*
 * The HTML metric cards are built here. write_metric_cards reads each dimension's covered and
 * total counts from the statistics. html_cell_state turns those counts into a state, a CSS class
 * and the numbers shown. write_card prints one card from that state through html_percent_text and
 * cell_counts_text, which read only the state, so a card's number and count line follow its class.
 */
#include "core/reports/html_cards.h"

#include <iterator>

#include "core/reports/html_format.h"

namespace vt::core::reports {

namespace {

// Zero has one digit; for example, 1234 gives 4.
std::uint32_t decimal_digits(std::uint64_t value) {
  std::uint32_t digits = 1;
  while (value >= 10) {
    value /= 10;
    ++digits;
  }
  return digits;
}

struct CardSpec {
  Dimension dimension;  // whose title heads the card
  std::string_view description;
  std::string_view label;
  std::string_view empty_text;
};

// Cards appear in this table's order. response_keywords has no card, which matches its empty
// title.
constexpr CardSpec kCards[] = {
    {Dimension::operations, "Operations called at least once", "called", "no operations called"},
    {Dimension::parameters, "Tested with valid and invalid values", "covered", "no parameters covered"},
    {Dimension::keywords, "Constraints tested both ways", "covered", "no keywords covered"},
    {Dimension::examples, "Schema examples sent in tests", "used", "no examples used"},
    {Dimension::responses, "Documented response codes hit", "received", "no responses recorded"},
};

void write_card(std::string& out, const CardSpec& spec, const HtmlCellState& cell) {
  append_all(out, "                <div class=\"mc magnitude ", cell.state_class,
             "\" style=\"--pct: ", plain_number_text(cell.exact_percent),
             "\">\n"
             "                    <div class=\"mc-head\">\n"
             "                        <span class=\"mc-title\">",
             dimension_title(spec.dimension),
             "</span>\n"
             "                        <span class=\"mc-state\"></span>\n"
             "                    </div>\n"
             "                    <div class=\"mc-desc\">",
             spec.description,
             "</div>\n"
             "                    <div class=\"mc-body\">\n"
             "                        <div class=\"mc-arc\"></div>\n"
             "                        <div class=\"mc-num\">\n"
             "                            <span class=\"big\">",
             html_percent_text(cell),
             "<span class=\"unit\">%</span></span>\n"
             "                            <span class=\"sub\">",
             cell_counts_text(cell),
             "</span>\n"
             "                        </div>\n"
             "                    </div>\n"
             "                    <div class=\"mc-accent\"><span class=\"fill\"></span></div>\n"
             "                </div>\n");
}

}  // namespace

// The cases are chosen in order: no total, nothing covered, all covered, and otherwise partial.
HtmlCellState html_cell_state(std::uint64_t covered, std::uint64_t total, std::string_view label,
                              std::string_view empty_text) {
  HtmlCellState cell;
  cell.label = label;
  // Neutral is tested before covered, so 0 of 0 never shows as 0% or 100%.
  if (total == 0) {
    cell.state = CellState::neutral;
    cell.state_class = "state-neutral";
    cell.message = "not declared";
    return cell;
  }
  // has_counts stays false here, so only the caller's empty text is shown.
  if (covered == 0) {
    cell.state = CellState::uncovered;
    cell.state_class = "state-uncovered";
    cell.message = empty_text;
    return cell;
  }
  cell.has_counts = true;
  cell.covered = covered;
  cell.total = total;
  // exact_percent feeds the card's --pct style unrounded; the shown values are set separately
  // below.
  cell.exact_percent = static_cast<double>(covered) / static_cast<double>(total) * 100.0;
  // This adds the digits beyond the first of both numbers, and more than 6 switches the separator
  // to " / ". For example, 12345 of 678901 gives 4 + 5 = 9, which is wide.
  cell.wide = decimal_digits(covered) - 1 + decimal_digits(total) - 1 > 6;
  if (covered == total) {
    cell.state = CellState::covered;
    cell.state_class = "state-covered";
    cell.display_tenths = 1000;
    cell.display_percent = 100.0;
  } else {
    cell.state = CellState::partial;
    cell.state_class = "state-partial";
    // Tenths in integers: the binary quotient of 29 and 100 times 100 is just under 29.
    cell.display_tenths = static_cast<std::uint64_t>(static_cast<unsigned __int128>(covered) * 1000 / total);
    cell.display_percent = static_cast<double>(cell.display_tenths) / 10.0;
  }
  return cell;
}

std::string html_percent_text(const HtmlCellState& cell) {
  switch (cell.state) {
    case CellState::neutral:
      // Only partial cells show a tenth; the other states print fixed text.
      return "\u2014";
    case CellState::uncovered:
      return "0";
    case CellState::covered:
      return "100";
    default: {
      std::string text;
      // The text is the whole part, a point and one tenth digit, so 290 tenths becomes "29.0".
      append_decimal(text, cell.display_tenths / 10);
      text.push_back('.');
      text.push_back(static_cast<char>('0' + cell.display_tenths % 10));
      return text;
    }
  }
}

std::string cell_counts_text(const HtmlCellState& cell) {
  // Neutral and uncovered cells show only their message.
  if (!cell.has_counts) return std::string(cell.message);
  std::string text;
  append_decimal(text, cell.covered);
  // For example, 3 of 4 on the operations card gives "3 of 4 called".
  text += cell.wide ? " / " : " of ";
  append_decimal(text, cell.total);
  append_all(text, " ", cell.label);
  return text;
}

void write_metric_cards(std::string& out, const CoverageStatistics& statistics) {
  for (const CardSpec& spec : kCards) {
    const CoveredOfTotal measure = dimension_measure(statistics, spec.dimension);
    write_card(out, spec, html_cell_state(measure.covered, measure.total, spec.label, spec.empty_text));
    // Cards are separated by a newline, with none after the last; the address comparison
    // identifies the last row.
    if (&spec != &kCards[std::size(kCards) - 1]) out.push_back('\n');
  }
  // This closes an enclosing div that is not opened here.
  out += "            </div>\n\n";
}

}  // namespace vt::core::reports
