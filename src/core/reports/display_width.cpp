/*
 * Report text is measured in terminal columns, and its controls are made visible. display_width
 * walks the bytes: each ESC byte skips its whole sequence through escape_sequence_length, and
 * every other position is decoded by decode_char and weighed by char_width. char_width
 * binary-searches two sorted range tables. visible_controls decodes in the same way, but copies
 * runs of ordinary text unchanged and writes each control or ill-formed byte as a hex escape.
 */
#include "core/reports/display_width.h"

#include <algorithm>
#include <array>

#include "util/utf8.h"

namespace vt::core::reports {

namespace {

constexpr char kEscape = '\x1b';

// This is an inclusive range of code points; a single character has first equal to last.
struct Range {
  char32_t first;
  char32_t last;
};

// East Asian Wide and Fullwidth characters, the blocks as a whole and the emoji that terminals
// draw two columns wide. Sorted, not overlapping.
constexpr Range kWide[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x23E9, 0x23EC},   {0x23F0, 0x23F0},
    {0x23F3, 0x23F3},   {0x25FD, 0x25FE},   {0x2614, 0x2615},   {0x2648, 0x2653},   {0x267F, 0x267F},
    {0x2693, 0x2693},   {0x26A1, 0x26A1},   {0x26AA, 0x26AB},   {0x26BD, 0x26BE},   {0x26C4, 0x26C5},
    {0x26CE, 0x26CE},   {0x26D4, 0x26D4},   {0x26EA, 0x26EA},   {0x26F2, 0x26F3},   {0x26F5, 0x26F5},
    {0x26FA, 0x26FA},   {0x26FD, 0x26FD},   {0x2705, 0x2705},   {0x270A, 0x270B},   {0x2728, 0x2728},
    {0x274C, 0x274C},   {0x274E, 0x274E},   {0x2753, 0x2755},   {0x2757, 0x2757},   {0x2795, 0x2797},
    {0x27B0, 0x27B0},   {0x27BF, 0x27BF},   {0x2B1B, 0x2B1C},   {0x2B50, 0x2B50},   {0x2B55, 0x2B55},
    {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
    {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
    {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
    {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F202},
    {0x1F210, 0x1F23B}, {0x1F240, 0x1F248}, {0x1F250, 0x1F251}, {0x1F260, 0x1F265}, {0x1F300, 0x1F64F},
    {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F90C, 0x1F9FF}, {0x1FA70, 0x1FAFF}, {0x20000, 0x2FFFD},
    {0x30000, 0x3FFFD},
};

// Combining marks, Hangul medial and final jamo, zero-width spaces and joiners, directional
// formatting, variation selectors and the byte-order mark. Sorted, not overlapping.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F},   {0x0483, 0x0489},   {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5},   {0x05C7, 0x05C7},   {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC},   {0x06DF, 0x06E4},   {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
    {0x0730, 0x074A},   {0x07A6, 0x07B0},   {0x0900, 0x0902}, {0x093C, 0x093C}, {0x0941, 0x0948},
    {0x094D, 0x094D},   {0x0951, 0x0957},   {0x0E31, 0x0E31}, {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E},
    {0x1160, 0x11FF},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2028, 0x202E},
    {0x2060, 0x2064},   {0x20D0, 0x20FF},   {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF},
    {0xE0001, 0xE007F}, {0xE0100, 0xE01EF},
};

// upper_bound finds the first range that starts above c, so only the range just before it can hold
// c. For example, 0x2615 stops at {0x2648, 0x2653}, and the range before it, {0x2614, 0x2615},
// holds it.
template <std::size_t N>
bool in_ranges(const Range (&ranges)[N], char32_t c) {
  const Range* end = ranges + N;
  const Range* found = std::upper_bound(
      ranges, end, c, [](char32_t value, const Range& range) { return value < range.first; });
  // found == ranges means that c lies below the first range's start.
  return found != ranges && c <= (found - 1)->last;
}

}  // namespace

DecodedChar decode_char(std::string_view text, std::size_t pos) {
  const util::Utf8Sequence sequence = util::read_utf8_sequence(text, pos);
  // An ill-formed byte is shown, measured and escaped one byte at a time.
  if (!sequence.valid) return {util::kReplacementChar, 1, false};
  return {sequence.code_point, sequence.length, true};
}

bool is_well_formed_utf8(std::string_view text) { return util::is_valid_utf8(text); }

int char_width(char32_t c) {
  // C0 controls, DEL and C1 controls take no column.
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return 0;
  // Neither table starts below U+0300, so these characters are one column without a search.
  if (c < 0x300) return 1;
  if (in_ranges(kZeroWidth, c)) return 0;
  // The U+FFFD that stands for an ill-formed byte lies in neither table, so it counts as one
  // column.
  return in_ranges(kWide, c) ? 2 : 1;
}

std::size_t escape_sequence_length(std::string_view text, std::size_t pos) {
  const std::size_t size = text.size();
  // An ESC that is the last byte is a sequence of one byte.
  if (pos + 1 >= size) return size - pos;
  const char kind = text[pos + 1];
  // For example, ESC "[" "3" "1" "m" has the parameters "3" and "1" and the final byte "m", so its
  // length is 5.
  if (kind == '[') {
    // Parameter and intermediate bytes (0x20-0x3F), then one final byte (0x40-0x7E).
    for (std::size_t i = pos + 2; i < size; ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0x40 && byte <= 0x7E) return i + 1 - pos;
      if (byte < 0x20 || byte > 0x3F) return i - pos;  // broken off: the byte is text again
    }
    return size - pos;
  }
  // An OSC sequence such as an OSC 8 hyperlink includes its BEL or ESC "\" terminator in the
  // length.
  if (kind == ']') {
    for (std::size_t i = pos + 2; i < size; ++i) {
      if (text[i] == '\a') return i + 1 - pos;
      if (text[i] == kEscape && i + 1 < size && text[i + 1] == '\\') return i + 2 - pos;
    }
    return size - pos;
  }
  // Intermediate bytes (0x20-0x2F), then the final byte: ESC "(" "B", ESC "7", ...
  std::size_t i = pos + 1;
  while (i < size && static_cast<unsigned char>(text[i]) >= 0x20 &&
         static_cast<unsigned char>(text[i]) <= 0x2F)
    ++i;
  // One final byte follows the intermediates, and min keeps the length inside the text. For
  // example, ESC "(" "B" stops i at "B" and gives 3, while ESC "7" gives 2.
  return std::min(i + 1, size) - pos;
}

std::string visible_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  // run_start marks the first byte not yet copied, so ordinary characters are appended in whole
  // runs.
  std::size_t run_start = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const DecodedChar decoded = decode_char(text, pos);
    const char32_t c = decoded.code_point;
    const bool control = !decoded.valid || c < 0x20 || (c >= 0x7F && c < 0xA0);
    if (!control) {
      pos += decoded.length;
      continue;
    }
    out.append(text, run_start, pos - run_start);
    // An ill-formed byte is written as its raw byte value, not as U+FFFD, and its length of 1
    // skips just that byte.
    const auto value = decoded.valid ? static_cast<unsigned>(c) : static_cast<unsigned char>(text[pos]);
    // For example, a tab gives "\x09" and DEL gives "\x7f".
    out += decoded.valid && c >= 0x80 ? "\\u00" : "\\x";
    out.push_back(kHex[value >> 4 & 0xF]);
    out.push_back(kHex[value & 0xF]);
    pos += decoded.length;
    run_start = pos;
  }
  // The tail after the last control is copied here; when the text has no control, this is the
  // whole text.
  out.append(text, run_start, text.size() - run_start);
  return out;
}

std::size_t display_width(std::string_view text) {
  std::size_t width = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    // ESC is tested on the raw byte before any decoding, so the printable bytes inside a sequence
    // add no width.
    if (text[pos] == kEscape) {
      pos += escape_sequence_length(text, pos);
      continue;
    }
    const DecodedChar decoded = decode_char(text, pos);
    width += static_cast<std::size_t>(char_width(decoded.code_point));
    pos += decoded.length;
  }
  return width;
}

}  // namespace vt::core::reports
