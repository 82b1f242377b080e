/*
 * Lays out TextTable. render turns each cell into lines through prepare_cell, which splits at line
 * feeds and pads to the column's minimum width. Each column's width is its widest cell plus
 * padding; the columns are then narrowed or widened to fit, and each row is drawn line by line.
 * wrap_text feeds bytes to a Wrapper, which places characters by display width and tracks the
 * colours and link in force through Attributes, so a cut line is closed and the next one reopens
 * them. Escape sequences wait as pending until the next character is placed, so they move with it
 * to a new line.
 */
#include "core/reports/text_table.h"

#include <algorithm>
#include <limits>

#include "core/reports/display_width.h"
#include "util/invariant.h"

namespace vt::core::reports {

namespace {

constexpr char kEscape = '\x1b';
constexpr std::string_view kColourReset = "\x1b[m";
constexpr std::string_view kLinkClose = "\x1b]8;;\x1b\\";
constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

// What a line must reopen when a cell is cut: the colour sequences in force and the open link.
struct Attributes {
  std::string colours;  // every SGR sequence since the last reset, in order
  std::string link;     // the opening OSC 8 sequence, empty when no link is open

  void apply(std::string_view sequence) {
    // Parameters made only of zeros, or none at all, reset and drop every colour; any other SGR is
    // appended, so ESC[1m then ESC[31m reopen as both.
    if (sequence.size() >= 3 && sequence[1] == '[' && sequence.back() == 'm') {
      const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
      if (parameters.find_first_not_of('0') == std::string_view::npos) {
        colours.clear();
      } else {
        colours.append(sequence);
      }
    } else if (sequence.starts_with("\x1b]8;")) {
      // ESC ] 8 ; params ; URI terminator: an empty URI closes the link.
      const std::size_t uri = sequence.find(';', 4);
      const std::size_t end = sequence.back() == '\a' ? sequence.size() - 1 : sequence.size() - 2;
      if (uri == std::string_view::npos || uri + 1 >= end) {
        link.clear();
      } else {
        link.assign(sequence);
      }
    }
  }

  // A cut line resets its colours before closing the link, and the next line reopens the link
  // before the colours.
  void close(std::string& line) const {
    if (!colours.empty()) line.append(kColourReset);
    if (!link.empty()) line.append(kLinkClose);
  }
  void reopen(std::string& line) const {
    line.append(link);
    line.append(colours);
  }
};

class Wrapper {
 public:
  explicit Wrapper(std::size_t room) : room_(room) { lines_.emplace_back(); }

  void escape(std::string_view sequence) {
    pending_.append(sequence);
    pending_state_.apply(sequence);
  }

  void character(std::string_view bytes, std::size_t width) {
    // A break happens only on a line already holding text, so a character wider than the room goes
    // alone onto a line: room 2, width 3.
    if (used_ > 0 && used_ + width > room_) next_line();
    // Committing after the break moves the sequences read before this character onto the new line
    // with it, and state_ then includes them.
    commit();
    lines_.back().append(bytes);
    used_ += width;
  }

  // A line feed of the text: what is pending stays on the line it ends.
  void line_feed() {
    commit();
    next_line();
  }

  std::vector<std::string> finish() {
    commit();
    return std::move(lines_);
  }

 private:
  void commit() {
    lines_.back().append(pending_);
    pending_.clear();
    state_ = pending_state_;
  }

  // state_ covers exactly what was committed, so the close and the reopen match what this line's
  // text left open.
  void next_line() {
    state_.close(lines_.back());
    lines_.emplace_back();
    state_.reopen(lines_.back());
    used_ = 0;
  }

  std::size_t room_;
  std::size_t used_ = 0;
  std::vector<std::string> lines_;
  std::string pending_;  // sequences read since the last character placed
  Attributes state_;     // in force at the end of the current line's text
  Attributes pending_state_;
};

struct Cell {
  std::vector<std::string> lines;
  std::size_t width = 0;  // the widest line
};

Cell prepare_cell(std::string_view text, std::size_t min_width) {
  Cell cell;
  // With unlimited room the cell splits only at its own line feeds; render rewraps these lines if
  // the column is narrowed.
  cell.lines = wrap_text(text, kUnlimited);
  for (std::string& line : cell.lines) {
    std::size_t width = display_width(line);
    // With min_width 30, the cell "GET /" becomes 30 columns, the trailing spaces being part of
    // its text.
    if (width < min_width) {
      line.append(min_width - width, ' ');
      width = min_width;
    }
    cell.width = std::max(cell.width, width);
  }
  return cell;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text.push_back('\n');
    text.append(lines[i]);
  }
  return text;
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, std::size_t room) {
  // A room of 0 gives one empty line rather than the Wrapper's line for each character.
  if (room == 0) return {std::string()};
  Wrapper wrapper(room);
  for (std::size_t pos = 0; pos < text.size();) {
    if (text[pos] == kEscape) {
      // The whole sequence is handed over at once and takes no columns.
      const std::size_t length = escape_sequence_length(text, pos);
      wrapper.escape(text.substr(pos, length));
      pos += length;
      continue;
    }
    if (text[pos] == '\n') {
      wrapper.line_feed();
      ++pos;
      continue;
    }
    const DecodedChar decoded = decode_char(text, pos);
    wrapper.character(text.substr(pos, decoded.length),
                      static_cast<std::size_t>(char_width(decoded.code_point)));
    pos += decoded.length;
  }
  return wrapper.finish();
}

void TextTable::add_row(std::vector<std::string> cells) {
  if (cells.size() > columns_.size())
    invariant_failed("a table row has more cells than the table has columns");
  // Missing cells become empty strings, so every row has one cell per column for render.
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
}

std::string TextTable::render(std::optional<std::size_t> width, std::size_t widest) const {
  const std::size_t column_count = columns_.size();
  std::vector<std::vector<Cell>> cells(rows_.size());
  std::vector<std::size_t> widths(column_count);
  // Starting at the padding keeps even an empty column as wide as its padding.
  for (std::size_t c = 0; c < column_count; ++c) widths[c] = columns_[c].padding();
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    cells[r].reserve(column_count);
    for (std::size_t c = 0; c < column_count; ++c) {
      Cell& cell = cells[r].emplace_back(prepare_cell(rows_[r][c], columns_[c].min_width));
      widths[c] = std::max(widths[c], cell.width + columns_[c].padding());
    }
  }
  std::size_t total = 0;
  for (std::size_t w : widths) total += w;

  if (width && total > *width) {
    // Each step takes one column from the narrowest column still above its padding, the rightmost
    // on ties: widths 10, 6, 6 with no padding and a width of 21 become 10, 6, 5.
    while (total > *width) {
      std::optional<std::size_t> narrowest;
      for (std::size_t c = 0; c < column_count; ++c) {
        if (widths[c] <= columns_[c].padding()) continue;
        if (!narrowest || widths[c] <= widths[*narrowest]) narrowest = c;
      }
      // Every column is down to its padding, so the table stays wider than asked.
      if (!narrowest) break;
      --widths[*narrowest];
      --total;
    }
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      for (std::size_t c = 0; c < column_count; ++c) {
        Cell& cell = cells[r][c];
        // Cells that fit the narrowed room keep their lines; wider ones are rewrapped line by
        // line.
        const std::size_t room = widths[c] - columns_[c].padding();
        if (cell.width <= room) continue;
        std::vector<std::string> wrapped;
        for (const std::string& line : cell.lines) {
          std::vector<std::string> pieces = wrap_text(line, room);
          wrapped.insert(wrapped.end(), std::make_move_iterator(pieces.begin()),
                         std::make_move_iterator(pieces.end()));
        }
        cell.lines = std::move(wrapped);
      }
    }
  }
  // Only a given width grows the table, capped at widest; the leftmost widest column takes the
  // whole difference: widths 8, 12, 12 grown to 40 become 8, 20, 12.
  const std::size_t grown = width ? std::min(*width, widest) : 0;
  if (total < grown && column_count > 0) {
    std::size_t widest_column = 0;
    for (std::size_t c = 1; c < column_count; ++c) {
      if (widths[c] > widths[widest_column]) widest_column = c;
    }
    widths[widest_column] += grown - total;
    total = grown;
  }

  std::vector<std::string> out;
  // The rule spans the final width; the loop runs to rows_.size() inclusive so a line below the
  // last row is drawn.
  const std::string rule(total, '-');
  for (std::size_t r = 0; r <= rows_.size(); ++r) {
    if (lines_.contains(r)) out.push_back(rule);
    if (r == rows_.size()) break;
    // A row is as tall as its tallest cell; shorter cells show blank lines below their text.
    std::size_t height = 1;
    for (const Cell& cell : cells[r]) height = std::max(height, cell.lines.size());
    for (std::size_t i = 0; i < height; ++i) {
      std::string line;
      for (std::size_t c = 0; c < column_count; ++c) {
        const ColumnFormat& format = columns_[c];
        const std::size_t room = widths[c] - format.padding();
        const std::vector<std::string>& lines = cells[r][c].lines;
        const std::string_view text =
            i < lines.size() && room > 0 ? std::string_view(lines[i]) : std::string_view();
        const std::size_t used = display_width(text);
        // A character wider than the room overflows it and gets no fill; otherwise the fill pads
        // to the room opposite the alignment.
        const std::size_t fill = used < room ? room - used : 0;
        line.append(format.padding_left, ' ');
        if (format.alignment == Alignment::right) line.append(fill, ' ');
        line.append(text);
        if (format.alignment == Alignment::left) line.append(fill, ' ');
        line.append(format.padding_right, ' ');
      }
      out.push_back(std::move(line));
    }
  }
  return join_lines(out);
}

}  // namespace vt::core::reports
