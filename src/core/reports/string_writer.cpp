/*
 * Encodes Unicode scalar values to UTF-8 by hand and pads text on the left by its code-point
 * count, appending both to the caller's buffer.
 */
#include "core/reports/string_writer.h"

namespace vt::core::reports {

void StringWriter::write_char(char32_t c) {
  // The value's range picks the byte count: 0xE9 is below 0x800, so it becomes two bytes, 0xC3
  // (0xC0 | 3) and 0xA9 (0x80 | 0x29).
  if (c < 0x80) {
    out_.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out_.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out_.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out_.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out_.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out_.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out_.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void StringWriter::write_right_aligned(std::string_view text, std::size_t width) {
  std::size_t characters = 0;
  for (char byte : text) {
    // Only lead bytes are counted, so the two-byte "é" counts as one character, and a width of 3
    // puts two spaces before it.
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;  // not a continuation byte
  }
  if (characters < width) out_.append(width - characters, ' ');
  out_.append(text);
}

}  // namespace vt::core::reports
