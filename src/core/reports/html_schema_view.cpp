/*
 * Renders a schema view as HTML: each annotated line becomes one row with its line number, a valid
 * and an invalid count cell, and the escaped line text. row_cells turns a line's optional keyword
 * entry into two column states, row_class folds those states into the row's CSS class, and
 * write_cell draws each state. write_schema_view switches on the layout of the view: a plain
 * table, one named reference, a root reference with collapsible components, or a main table with
 * components. The view's `number` is shared by the "$ref" links from write_line_text and the
 * component ids from write_components_section, so that each link ("#acc{number}-ref-{name}") finds
 * its block.
 */
#include "core/reports/html_schema_view.h"

#include <type_traits>

#include "core/reports/html_escape.h"
#include "core/reports/html_format.h"

namespace vt::core::reports {

namespace {

using jcover::EntryKind;
using jcover::KeywordEntry;
using jcover::Polarity;

// seen and unseen mean the column is traced, with a count above zero or of zero; not_applicable
// means the entry cannot be hit in that column; no_entry means the line has no keyword entry at
// all.
enum class ColumnState { seen, unseen, not_applicable, no_entry };

// A count of zero is unseen, which is drawn as a "miss" cell showing 0.
ColumnState counted(std::uint64_t count) { return count > 0 ? ColumnState::seen : ColumnState::unseen; }

// Both columns default to no_entry, which is what row_cells returns for a line with no entry.
struct RowCells {
  ColumnState valid = ColumnState::no_entry;
  ColumnState invalid = ColumnState::no_entry;
};

// Untraceable entries make both columns n/a, and examples always count both columns. Other kinds
// ask the polarity: invalid_only turns off the valid column and valid_only turns off the invalid
// one. For example, valid_only with valid=3 and invalid=0 gives {seen, not_applicable}.
RowCells row_cells(const std::optional<KeywordEntry>& entry) {
  if (!entry) return {};
  switch (entry->kind) {
    case EntryKind::untraceable:
      return {ColumnState::not_applicable, ColumnState::not_applicable};
    case EntryKind::example:
      return {counted(entry->valid), counted(entry->invalid)};
    default: {
      const Polarity polarity = entry->polarity_value();
      return {polarity == Polarity::invalid_only ? ColumnState::not_applicable : counted(entry->valid),
              polarity == Polarity::valid_only ? ColumnState::not_applicable : counted(entry->invalid)};
    }
  }
}

// No class when the line has no entry, and "l-na" when neither column is traced. "l-f" when every
// traced column is seen, "l-p" when only some are, and "l-n" when none are. {seen, unseen} gives
// l-p, {seen, not_applicable} gives l-f, and {unseen, not_applicable} gives l-n.
std::string_view row_class(RowCells cells) {
  const auto traced = [](ColumnState s) { return s == ColumnState::seen || s == ColumnState::unseen; };
  if (cells.valid == ColumnState::no_entry && cells.invalid == ColumnState::no_entry) return {};
  if (!traced(cells.valid) && !traced(cells.invalid)) return "l-na";
  const bool valid_seen = cells.valid == ColumnState::seen;
  const bool invalid_seen = cells.invalid == ColumnState::seen;
  // An untraced column counts as satisfied, so only the traced columns decide "l-f".
  const bool all_seen = (!traced(cells.valid) || valid_seen) && (!traced(cells.invalid) || invalid_seen);
  if (all_seen) return "l-f";
  return valid_seen || invalid_seen ? "l-p" : "l-n";
}

// The span's class is "cell {column} {state}". Only seen prints the count, unseen always prints a
// literal 0, and no_entry leaves the span empty.
void write_cell(std::string& out, std::string_view column, ColumnState state, std::uint64_t count) {
  append_all(out, "<span class=\"cell ", column, " ");
  switch (state) {
    case ColumnState::seen:
      out += "hit\">";
      append_decimal(out, count);
      break;
    case ColumnState::unseen:
      out += "miss\">0";
      break;
    case ColumnState::not_applicable:
      out += "na\">n/a";
      break;
    case ColumnState::no_entry:
      out += "empty\">";
      break;
  }
  out += "</span>";
}

// The line as element text; a local "$ref" value becomes a link to the component block of the
// same view.
void write_line_text(std::string& out, std::string_view text, std::uint64_t number) {
  // The 7 is the length of "\"$ref\":", so the search for the opening quote of the value starts
  // after the member name. Once one step finds nothing, the later steps carry npos forward without
  // searching.
  const std::size_t member = text.find("\"$ref\":");
  const std::size_t open = member == std::string_view::npos ? member : text.find('"', member + 7);
  const std::size_t close = open == std::string_view::npos ? open : text.find('"', open + 1);
  if (close != std::string_view::npos) {
    const std::string_view reference = text.substr(open + 1, close - open - 1);
    // Only local references starting with "#/" become links. The anchor name is the last segment,
    // so "#/components/schemas/User" in view 3 links to "#acc3-ref-User". A reference ending in
    // '/' has an empty target and is written as plain text.
    if (reference.size() >= 2 && reference.starts_with("#/")) {
      const std::string_view target = reference.substr(reference.rfind('/') + 1);
      if (!target.empty()) {
        // The text is split in three: everything up to and including the opening quote, the
        // reference as the link text, and everything from the closing quote onward.
        escape_html_content(out, text.substr(0, open + 1));
        out += "<a class=\"ref-link\" href=\"#acc";
        append_decimal(out, number);
        out += "-ref-";
        escape_html_text(out, target);
        out += "\">";
        escape_html_content(out, reference);
        out += "</a>";
        escape_html_content(out, text.substr(close));
        return;
      }
    }
  }
  escape_html_content(out, text);
}

// `line_number` is the row's position within its table. `number` is the view's page-wide number,
// passed through for reference links. A line without an entry passes counts of 0, and write_cell
// ignores them.
void write_row(std::string& out, const jcover::AnnotatedLine& line, std::uint64_t line_number,
               std::uint64_t number) {
  const RowCells cells = row_cells(line.entry);
  const std::string_view css = row_class(cells);
  out += "<div class=\"sv-row";
  if (!css.empty()) append_all(out, " ", css);
  out += "\"><span class=\"ln\">";
  append_decimal(out, line_number);
  out += "</span>";
  write_cell(out, "v", cells.valid, line.entry ? line.entry->valid : 0);
  write_cell(out, "i", cells.invalid, line.entry ? line.entry->invalid : 0);
  out += "<span class=\"cl\">";
  write_line_text(out, line.view(), number);
  out += "</span></div>";
}

void write_name_header(std::string& out, std::string_view name) {
  out +=
      "<div class=\"ic\"><div class=\"ic-h\"><svg class=\"ic-i\" width=\"14\" height=\"14\"><use "
      "href=\"#icon-ref\"/></svg><span class=\"ic-n\">";
  escape_html_text(out, name);
  out += "</span></div>";
}

// Only blocks with a nonzero total and every keyword covered count toward "covered", so a block
// with total 0 never counts. Each block's id is built from `number` and the escaped name in the
// same way as write_line_text builds its href, so the links land on these blocks.
void write_components_section(std::string& out, const std::vector<ComponentBlock>& blocks,
                              std::uint64_t number) {
  std::uint64_t fully_covered = 0;
  for (const ComponentBlock& block : blocks) {
    if (block.total > 0 && block.covered == block.total) ++fully_covered;
  }
  out +=
      "<details class=\"ref-components-section\"><summary class=\"ref-components-toggle\"><span>Referenced "
      "Components (";
  append_decimal(out, blocks.size());
  out += ")</span><span class=\"ref-components-summary\">";
  append_decimal(out, fully_covered);
  out +=
      " covered</span><svg class=\"toggle-icon\" width=\"12\" height=\"12\"><use "
      "href=\"#icon-arrow\"/></svg></summary><div class=\"ref-components-list\">";
  for (const ComponentBlock& block : blocks) {
    out += "<details class=\"ref-component\" id=\"acc";
    append_decimal(out, number);
    out += "-ref-";
    escape_html_text(out, block.name);
    out += "\"><summary class=\"ref-component-header\"><span class=\"ref-component-name\">";
    escape_html_text(out, block.name);
    out += "</span><span class=\"ref-component-stats\">";
    append_decimal(out, block.covered);
    out += " of ";
    append_decimal(out, block.total);
    out +=
        " keywords</span><svg class=\"toggle-icon\" width=\"10\" height=\"10\"><use "
        "href=\"#icon-arrow\"/></svg></summary><div class=\"ref-component-content\">";
    // Component tables never get the column header row.
    write_schema_rows(out, block.lines, false, number);
    out += "</div></details>";
  }
  out += "</div></details>";
}

}  // namespace

// line_number is incremented before each use, so numbering starts at 1 in every table.
void write_schema_rows(std::string& out, std::span<const jcover::AnnotatedLine> lines, bool header,
                       std::uint64_t number) {
  out += "\n    <div class=\"sv\"><div class=\"sc\">";
  if (header) {
    out +=
        "\n      <div class=\"sv-head\"><span class=\"h-ln\">#</span><span class=\"h-v\">valid</span><span "
        "class=\"h-i\">invalid</span><span class=\"h-code\">schema</span></div>";
  }
  std::uint64_t line_number = 0;
  for (const jcover::AnnotatedLine& line : lines) write_row(out, line, ++line_number, number);
  out += "</div></div>";
}

// Each branch closes the elements it opens. write_name_header leaves its "ic" div open, and the
// first "</div>" after the rows closes it. In the root-reference layout a second "</div>" closes
// "multi-ref-schema".
void write_schema_view(std::string& out, const SchemaView& view, bool header, std::uint64_t number) {
  std::visit(
      [&](const auto& layout) {
        using Layout = std::decay_t<decltype(layout)>;
        if constexpr (std::is_same_v<Layout, PlainView>) {
          write_schema_rows(out, layout.lines, header, number);
        } else if constexpr (std::is_same_v<Layout, SingleRefView>) {
          write_name_header(out, layout.name);
          write_schema_rows(out, layout.lines, header, number);
          out += "</div>";
        } else if constexpr (std::is_same_v<Layout, RootRefView>) {
          out += "<div class=\"multi-ref-schema\">";
          write_name_header(out, layout.root.name);
          write_schema_rows(out, layout.root.lines, header, number);
          out += "</div>";
          if (!layout.others.empty()) write_components_section(out, layout.others, number);
          out += "</div>";
        } else {
          // The remaining layout alternative: its main lines get no name header, and its component
          // blocks follow only when there are any.
          out += "<div class=\"with-components-schema\">";
          write_schema_rows(out, layout.main, header, number);
          if (!layout.blocks.empty()) write_components_section(out, layout.blocks, number);
          out += "</div>";
        }
      },
      view);
}

}  // namespace vt::core::reports
