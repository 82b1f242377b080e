// Percent-decoding and application/x-www-form-urlencoded parsing as the URL Standard defines
// them. Decoding never fails: a '%' not followed by two hex digits stays as it is.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::url {

// The bytes that text's %XX escapes stand for; other bytes copied unchanged.
std::string percent_decode(std::string_view text);

// One name or value of a form-urlencoded text: '+' becomes a space, escapes are decoded, and
// the bytes are read as UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string form_urlencoded_decode(std::string_view text);

// All (name, value) pairs of a form-urlencoded text: split on '&', empty pieces skipped, each
// piece split at its first '=' (none: empty value), both halves decoded as above.
std::vector<std::pair<std::string, std::string>> form_urlencoded_parse(std::string_view text);

// The same pairs handed to `take(name, value)` one by one, in order, without a list of them.
template <typename Take>
void form_urlencoded_each(std::string_view text, Take&& take) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('&', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      const std::size_t eq = piece.find('=');
      const std::string_view name = piece.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
      take(form_urlencoded_decode(name), form_urlencoded_decode(value));
    }
    start = end + 1;
  }
}

}  // namespace vt::url
