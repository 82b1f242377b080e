#include "url/percent.h"

#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::url {
namespace {

// Whether `text` holds anything decoding changes: a '%' (or a '+', when it stands for a space).
bool needs_decoding(std::string_view text, bool plus_is_space) {
  for (const char c : text) {
    if (c == '%' || (plus_is_space && c == '+')) return true;
  }
  return false;
}

// Shared by both decoders so that '+' handling is the only difference between them.
std::string decode_bytes(std::string_view text, bool plus_is_space) {
  // Most names and values have nothing to decode: they are copied whole.
  if (!needs_decoding(text, plus_is_space)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < text.size()) {
      const int hi = util::hex_digit_value(text[i + 1]);
      const int lo = util::hex_digit_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(plus_is_space && c == '+' ? ' ' : c);
  }
  return out;
}

}  // namespace

std::string percent_decode(std::string_view text) { return decode_bytes(text, false); }

std::string form_urlencoded_decode(std::string_view text) {
  // ASCII with nothing to decode (nearly every name and value) is its own decoding.
  if (util::is_ascii(text) && !needs_decoding(text, true)) return std::string(text);
  std::string bytes = decode_bytes(text, true);
  if (util::is_valid_utf8(bytes)) return bytes;
  return util::utf8_replace_invalid(bytes);
}

std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> pairs;
  form_urlencoded_each(text, [&pairs](std::string name, std::string value) {
    pairs.emplace_back(std::move(name), std::move(value));
  });
  return pairs;
}

}  // namespace vt::url
