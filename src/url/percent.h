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

}  // namespace vt::url
