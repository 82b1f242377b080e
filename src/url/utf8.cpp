/*
 * Decodes and encodes UTF-8 with the strict ranges of well-formed sequences. next_code_point is
 * the one decoder. The validity check and the repair both walk the text with it, and they tell a
 * genuine U+FFFD from an error by the bytes it consumed.
 */
#include "url/utf8.h"

#include <cstdint>

namespace vt::url {

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos++);
  if (lead < 0x80) return lead;
  int needed = 0;
  char32_t cp = 0;
  std::uint8_t lower = 0x80, upper = 0xBF;
  // For leads E0, ED, F0 and F4 the second byte's bounds narrow, which rejects overlong forms,
  // surrogates and values above U+10FFFF. For example, E2 82 AC builds 0x2, then 0x82, then
  // 0x20AC.
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;  // no surrogates
    needed = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    cp = lead & 0x07;
  } else {
    // Leads 0x80-0xC1 and 0xF5-0xFF consume only themselves.
    return kReplacementChar;
  }
  // A continuation byte out of range ends the subpart without being consumed, so the
  // next call sees it afresh.
  for (int i = 0; i < needed; ++i) {
    if (pos >= text.size()) return kReplacementChar;
    const std::uint8_t b = byte(pos);
    if (b < lower || b > upper) return kReplacementChar;
    // Only the first continuation byte has the narrowed bounds.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
    ++pos;
  }
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const std::size_t start = pos;
    if (next_code_point(text, pos) == kReplacementChar &&
        text.substr(start, pos - start) != "\xEF\xBF\xBD") {
      return false;
    }
  }
  return true;
}

std::string utf8_replace_invalid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = next_code_point(text, pos);
    if (cp == kReplacementChar) {
      // Each ill-formed subpart becomes three bytes, so the output can outgrow the reserved size:
      // a lone 0x80 yields EF BF BD.
      append_utf8(out, cp);
    } else {
      // Valid sequences are copied from the input byte for byte.
      out.append(text.substr(start, pos - start));
    }
  }
  return out;
}

}  // namespace vt::url
