/*
 * Checks and writes UTF-8. utf8_sequence_length measures the one sequence at the front of its
 * input and returns its byte count, or 0 if that sequence is malformed or cut off. is_valid_utf8
 * walks a text with it, stepping over ASCII bytes itself. append_utf8 encodes a code point as 1 to
 * 4 bytes.
 */
#include "json/utf8.h"

namespace vt::json {

namespace {

bool in_range(unsigned char c, unsigned char lo, unsigned char hi) { return c >= lo && c <= hi; }

}  // namespace

// Returns 0 on empty input. For example, E0 80 80 gives 0: after lead E0 the second byte must lie
// in A0..BF, which rules out that overlong form.
std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t size = bytes.size();
  const unsigned char lead = b[0];
  if (lead < 0x80) return 1;
  // The allowed range of the second byte depends on the lead byte; this is what excludes
  // overlong forms, surrogates and values beyond U+10FFFF.
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, lo = 0xA0;
  } else if (in_range(lead, 0xE1, 0xEC) || in_range(lead, 0xEE, 0xEF)) {
    length = 3;
  } else if (lead == 0xED) {
    length = 3, hi = 0x9F;
  } else if (lead == 0xF0) {
    length = 4, lo = 0x90;
  } else if (in_range(lead, 0xF1, 0xF3)) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4, hi = 0x8F;
  } else {
    return 0;
  }
  // The size check comes first, so b[1] and the loop below never read past the end.
  if (size < length || !in_range(b[1], lo, hi)) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (!in_range(b[i], 0x80, 0xBF)) return 0;
  }
  return length;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // Passing the whole rest lets a sequence cut off at the end of the text yield 0.
    std::size_t n = utf8_sequence_length(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

void append_utf8(std::uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // For cp 0xE9 this writes C3 A9: 0xC0|(0xE9>>6) and 0x80|(0xE9&0x3F).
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

}  // namespace vt::json
