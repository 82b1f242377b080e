/*
 * Walks a header block one field line at a time, storing views of each name and value into the
 * caller's slots until the first empty line. Running out of bytes anywhere before that line gives
 * incomplete with the slots filled so far, so a caller can try again with more data. Any rejected
 * byte gives invalid, which keeps the count but consumes nothing.
 */
#include "multipart/header_block.h"

#include "http/token.h"

namespace vt::multipart {

namespace {

// Field-value bytes: visible ASCII, space, tab and obs-text; no other control characters.
bool is_value_char(unsigned char c) { return c == '\t' || (c >= 0x20 && c != 0x7F); }

}  // namespace

HeaderBlock parse_header_block(std::string_view block, std::array<HeaderSlot, kMaxHeaders>& slots) {
  HeaderBlock result;
  std::size_t pos = 0;
  const std::size_t size = block.size();
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(block[i]); };

  while (true) {
    if (pos >= size) return result;  // incomplete: no empty line yet
    // The empty line ends the block.
    if (at(pos) == '\r') {
      // A CR as the last byte may yet be followed by LF, so the block is incomplete here, not
      // invalid.
      if (pos + 1 >= size) return result;
      if (at(pos + 1) != '\n') return {HeaderBlockStatus::invalid, result.count, 0};
      result.status = HeaderBlockStatus::complete;
      result.consumed = pos + 2;
      return result;
    }
    if (at(pos) == '\n') {
      result.status = HeaderBlockStatus::complete;
      result.consumed = pos + 1;
      return result;
    }

    std::size_t name_start = pos;
    while (pos < size && http::is_token_char(at(pos))) ++pos;
    // A name that reaches the end of the bytes may still get its ':' from more data.
    if (pos >= size) return result;
    // Also refuses a line that starts with white space (obsolete folding) and "name :".
    if (pos == name_start || at(pos) != ':') return {HeaderBlockStatus::invalid, result.count, 0};
    std::string_view name = block.substr(name_start, pos - name_start);
    ++pos;

    while (pos < size && (at(pos) == ' ' || at(pos) == '\t')) ++pos;
    std::size_t value_start = pos;
    while (pos < size && is_value_char(at(pos))) ++pos;
    // The value stops at the first byte that is not a value byte. Only CR or LF may be that byte;
    // any other control byte, such as NUL or DEL, makes the line invalid.
    if (pos >= size) return result;
    std::size_t value_end = pos;
    if (at(pos) == '\r') {
      if (pos + 1 >= size) return result;
      if (at(pos + 1) != '\n') return {HeaderBlockStatus::invalid, result.count, 0};
      pos += 2;
    } else if (at(pos) == '\n') {
      pos += 1;
    } else {
      return {HeaderBlockStatus::invalid, result.count, 0};
    }
    while (value_end > value_start && (at(value_end - 1) == ' ' || at(value_end - 1) == '\t')) --value_end;

    // Once all kMaxHeaders slots are filled, a further field line makes the whole block invalid
    // rather than being dropped.
    if (result.count == slots.size()) return {HeaderBlockStatus::invalid, result.count, 0};
    slots[result.count++] = {name, block.substr(value_start, value_end - value_start)};
  }
}

}  // namespace vt::multipart
