/*
 * Decodes and encodes UTF-8 around one reader, read_utf8_sequence, which reports the sequence at a
 * position as a code point or as a maximal ill-formed subpart. Its length is always at least 1, so
 * each walker built on it advances: decode_utf8 and is_valid_utf8 stop at the first invalid
 * sequence, while utf8_replace_invalid writes one U+FFFD per subpart.
 */
#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace vt::util {

Utf8Sequence read_utf8_sequence(std::string_view text, std::size_t pos) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return {lead, 1, true, false};
  std::size_t needed = 0;
  char32_t cp = 0;
  // The allowed range of the second byte depends on the lead byte; this is what excludes
  // overlong forms, surrogates and values beyond U+10FFFF.
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
    needed = 2;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
    needed = 3;
    cp = lead & 0x07;
  } else {
    // Any other lead (a continuation byte, 0xC0, 0xC1 or 0xF5 and up) is a subpart of one byte.
    return {kReplacementChar, 1, false, false};
  }
  // A continuation byte out of range ends the subpart without belonging to it.
  for (std::size_t i = 1; i <= needed; ++i) {
    // Here length is the i bytes read so far, so E2 82 at the end of the text gives a subpart of 2
    // marked truncated.
    if (pos + i >= text.size()) return {kReplacementChar, i, false, true};
    const std::uint8_t b = byte(pos + i);
    if (b < lower || b > upper) return {kReplacementChar, i, false, false};
    // Only the second byte has a narrowed range; later ones take any continuation byte.
    lower = 0x80;
    upper = 0xBF;
    cp = (cp << 6) | (b & 0x3F);
  }
  // For E2 82 AC, cp goes 0x02, then 0x82, then 0x20AC, with length 3.
  return {cp, needed + 1, true, false};
}

std::size_t utf8_sequence_length(std::string_view bytes) {
  if (bytes.empty()) return 0;
  const Utf8Sequence sequence = read_utf8_sequence(bytes, 0);
  return sequence.valid ? sequence.length : 0;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const Utf8Sequence sequence = read_utf8_sequence(text, pos);
  // Even ill-formed input moves pos by at least one byte.
  pos += sequence.length;
  return sequence.code_point;
}

bool decode_utf8(std::string_view text, std::vector<char32_t>& out) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Utf8Sequence sequence = read_utf8_sequence(text, pos);
    // Sequences already decoded stay in out.
    if (!sequence.valid) return false;
    out.push_back(sequence.code_point);
    pos += sequence.length;
  }
  return true;
}

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Documents are mostly ASCII: eight bytes at a time while none has its high bit set.
    if (text.size() - pos >= 8) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + pos, sizeof word);
      // memcpy reads the eight bytes from any alignment.
      if ((word & 0x8080808080808080ULL) == 0) {
        pos += 8;
        continue;
      }
    }
    if (static_cast<std::uint8_t>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    const Utf8Sequence sequence = read_utf8_sequence(text, pos);
    if (!sequence.valid) return false;
    pos += sequence.length;
  }
  return true;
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

std::string utf8_replace_invalid(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    const Utf8Sequence sequence = read_utf8_sequence(text, pos);
    // Valid sequences, a byte-order mark among them, are copied as they are; an ill-formed subpart
    // such as a lone 0x80 becomes the three bytes EF BF BD.
    if (sequence.valid) {
      out.append(text.substr(pos, sequence.length));
    } else {
      append_utf8(out, kReplacementChar);
    }
    pos += sequence.length;
  }
  return out;
}

}  // namespace vt::util
