// Terminal display width of report text: how many columns a line takes on screen. Escape
// sequences (colours, OSC 8 hyperlinks) take none, East Asian wide and fullwidth characters take
// two, combining marks, zero-width characters and controls none, everything else one.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vt::core::reports {

struct DecodedChar {
  char32_t code_point = 0;  // U+FFFD when the bytes are not a well-formed sequence
  std::size_t length = 1;   // bytes taken: the sequence, or 1 for an ill-formed byte
  bool valid = true;
};

// The character at text[pos] (pos < text.size()).
DecodedChar decode_char(std::string_view text, std::size_t pos);
bool is_well_formed_utf8(std::string_view text);

// 0, 1 or 2 columns.
int char_width(char32_t c);

// Bytes of the escape sequence that starts at text[pos] (an ESC byte): a CSI sequence up to its
// final byte, an OSC sequence up to BEL or ESC "\", otherwise ESC, any intermediate bytes and a
// final byte. An unterminated sequence runs to the end of the text.
std::size_t escape_sequence_length(std::string_view text, std::size_t pos);

// `text` with every control character written as a visible escape, so that text taken from a
// document cannot drive the terminal: C0 controls, DEL and bytes that are not UTF-8 as "\x1b",
// C1 controls (U+0080-U+009F) as "\u009b".
std::string visible_controls(std::string_view text);

// Columns of one line of text (a line feed counts as a control, taking none).
std::size_t display_width(std::string_view text);

}  // namespace vt::core::reports
