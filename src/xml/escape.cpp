// Belongs to the reader unit (reader.h): entity and character references in text and attribute
// values.
#include "xml/reader.h"

#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::xml {

namespace {

// A character reference body after "&#": decimal digits, or 'x' and hex digits.
bool character_reference(std::string_view body, char32_t& out) {
  // Only a lowercase 'x' marks hex; "X41" fails the digit test.
  bool hex = !body.empty() && body.front() == 'x';
  if (hex) body.remove_prefix(1);
  if (body.empty()) return false;
  std::uint32_t value = 0;
  for (char c : body) {
    int digit;
    if (hex) {
      if (!util::is_hex_digit(static_cast<unsigned char>(c))) return false;
      digit = util::hex_digit_value(static_cast<unsigned char>(c));
    } else {
      if (!util::is_ascii_digit(static_cast<unsigned char>(c))) return false;
      digit = c - '0';
    }
    value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
    if (value > 0x10FFFF) return false;  // also stops the accumulation from overflowing
  }
  // Zero and surrogate values are refused, so append_utf8 only ever gets a scalar value.
  if (value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return false;
  out = static_cast<char32_t>(value);
  return true;
}

}  // namespace

// Appends raw to out with each reference replaced, copying the text between them unchanged; out is
// not cleared first. A reference runs from '&' to the next ';', and an ampersand without one, an
// unknown name or a refused character reference returns false, leaving out with what was appended
// before it.
bool unescape(std::string_view raw, std::string& out) {
  std::size_t pos = 0;
  while (pos < raw.size()) {
    std::size_t amp = raw.find('&', pos);
    if (amp == std::string_view::npos) {
      out.append(raw.substr(pos));
      return true;
    }
    out.append(raw.substr(pos, amp - pos));
    std::size_t semicolon = raw.find(';', amp + 1);
    if (semicolon == std::string_view::npos) return false;
    // An empty name, as in "&;", reaches the final branch and fails.
    std::string_view name = raw.substr(amp + 1, semicolon - amp - 1);
    if (name == "lt") {
      out.push_back('<');
    } else if (name == "gt") {
      out.push_back('>');
    } else if (name == "amp") {
      out.push_back('&');
    } else if (name == "apos") {
      out.push_back('\'');
    } else if (name == "quot") {
      out.push_back('"');
    } else if (name.starts_with('#')) {
      char32_t code_point = 0;
      if (!character_reference(name.substr(1), code_point)) return false;
      util::append_utf8(out, code_point);
    } else {
      return false;
    }
    // Scanning resumes after the ';', e.g. "a&lt;b" yields "a<b".
    pos = semicolon + 1;
  }
  return true;
}

}  // namespace vt::xml
