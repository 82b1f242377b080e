// A plain-text table for terminals: rows of text cells laid out in columns without borders, with
// chosen horizontal lines, per-column alignment, padding and minimum cell width, fitted to a
// total width by narrowing columns (and wrapping the cells that no longer fit) or by widening the
// widest one. Widths are display columns (display_width.h): colour and hyperlink sequences take
// none, and a wrapped cell keeps its colour and its link on every line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vt::core::reports {

enum class Alignment : std::uint8_t { left, right };

struct ColumnFormat {
  Alignment alignment = Alignment::left;
  std::size_t padding_left = 0;
  std::size_t padding_right = 0;
  // Every line of a cell narrower than this is filled with spaces on the right up to it; the
  // filled text is the cell's text from then on (it wraps like any other).
  std::size_t min_width = 0;

  std::size_t padding() const { return padding_left + padding_right; }
};

class TextTable {
 public:
  explicit TextTable(std::size_t column_count) : columns_(column_count) {}

  ColumnFormat& column(std::size_t index) { return columns_.at(index); }
  // Cells beyond the column count are a programming error; missing ones are empty.
  void add_row(std::vector<std::string> cells);
  // A line of '-' across the whole table, drawn above row `row` (the row count: below the last).
  // Two requests for the same place give one line.
  void add_horizontal_line(std::size_t row) { lines_.insert(row); }

  std::size_t row_count() const { return rows_.size(); }

  // The table's lines joined by line feeds, without a final one. With a width: columns are
  // narrowed one character at a time, always the narrowest one still wider than its padding (the
  // rightmost of equally narrow ones), until the table is that wide or nothing can be narrowed;
  // cells wider than their column's room are wrapped; then a table narrower than the width gets
  // the difference on its widest column (the leftmost of equally wide ones), but grows to
  // `widest` columns at most. A column narrowed to its padding shows its cells empty.
  std::string render(std::optional<std::size_t> width = std::nullopt,
                     std::size_t widest = std::numeric_limits<std::size_t>::max()) const;

 private:
  std::vector<ColumnFormat> columns_;
  std::vector<std::vector<std::string>> rows_;
  std::set<std::size_t> lines_;
};

// The lines of `text` at most `room` columns wide: a line is cut between characters where the
// next one would overflow, regardless of words, and ends at every line feed of the text. Colour
// (SGR) and OSC 8 hyperlink sequences are carried over: a line cut inside them is closed and the
// next one opens them again. A character wider than the room takes a line of its own; a room of 0
// gives one empty line.
std::vector<std::string> wrap_text(std::string_view text, std::size_t room);

}  // namespace vt::core::reports
