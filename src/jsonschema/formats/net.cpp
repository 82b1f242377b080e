// Belongs to the format checks unit (formats/checks.h).
// Network formats: IP addresses, host names and e-mail addresses.
#include <vector>

#include "jsonschema/formats/checks.h"
#include "jsonschema/formats/idna.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::jsonschema {
namespace {

using util::is_ascii_alpha;
using util::is_ascii_digit;

bool ldh_label(std::string_view label) {
  // A label has 1 to 63 letters, digits and hyphens, with no hyphen at either end.
  if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
  for (char c : label) {
    if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '-') return false;
  }
  return true;
}

bool starts_with_ace_prefix(std::string_view label) {
  // Matches "xn--" in any letter case.
  return label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') && (label[1] == 'n' || label[1] == 'N') &&
         label[2] == '-' && label[3] == '-';
}

}  // namespace

bool is_ipv4(std::string_view s) {
  int parts = 0;
  std::size_t i = 0;
  while (true) {
    std::size_t start = i;
    int value = 0;
    while (i < s.size() && is_ascii_digit(s[i]) && i - start < 3) value = value * 10 + (s[i++] - '0');
    std::size_t len = i - start;
    // Refuses an empty part, a value over 255 and a leading zero such as "01"; a lone "0" passes.
    if (len == 0 || value > 255 || (len > 1 && s[start] == '0')) return false;
    ++parts;
    if (i == s.size()) break;
    // A fifth part is refused here and fewer than four at the end, so exactly four dotted parts
    // pass.
    if (s[i] != '.' || parts == 4) return false;
    ++i;
  }
  return parts == 4;
}

bool is_ipv6(std::string_view s) {
  int groups = 0;
  bool compressed = false;
  std::size_t i = 0;
  // A leading "::" uses up the one compression; a single leading colon cannot begin a group.
  if (s.substr(0, 2) == "::") {
    compressed = true;
    i = 2;
    if (i == s.size()) return true;
  } else if (!s.empty() && s[0] == ':') {
    return false;
  }
  while (i < s.size()) {
    std::size_t start = i;
    while (i < s.size() && util::is_hex_digit(s[i]) && i - start < 5) ++i;
    std::size_t len = i - start;
    if (i < s.size() && s[i] == '.') {
      // An IPv4 tail takes the place of the last two groups.
      if (!is_ipv4(s.substr(start))) return false;
      groups += 2;
      i = s.size();
      break;
    }
    if (len == 0 || len > 4) return false;
    ++groups;
    if (i == s.size()) break;
    if (s[i] != ':') return false;
    ++i;
    if (i < s.size() && s[i] == ':') {
      // Only one "::" may stand for a run of zero groups.
      if (compressed) return false;
      compressed = true;
      ++i;
      if (i == s.size()) break;
    } else if (i == s.size()) {
      return false;  // a single trailing colon
    }
  }
  // A compression stands for at least one group, so at most seven may be written; without one, all
  // eight must be present.
  return compressed ? groups <= 7 : groups == 8;
}

bool is_hostname(std::string_view s) {
  // Each label is checked; an empty one, such as after the trailing dot in "a.b.", fails the label
  // test.
  if (s.empty() || s.size() > 253) return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = s.find('.', start);
    std::string_view label =
        s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (!ldh_label(label)) return false;
    if (starts_with_ace_prefix(label)) {
      if (!internal::is_valid_a_label(label)) return false;
    } else if (label.size() >= 4 && label[2] == '-' && label[3] == '-') {
      return false;  // reserved for other label prefixes
    }
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return true;
}

bool is_idn_hostname(std::string_view s) { return internal::is_valid_idn_hostname(s); }

bool is_rfc1123_hostname(std::string_view s) {
  // The same walk over labels as is_hostname, without the A-label and prefix rules.
  if (s.empty() || s.size() > 253) return false;
  for (std::size_t start = 0;;) {
    std::size_t dot = s.find('.', start);
    if (!ldh_label(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start)))
      return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

namespace {

bool atext(char c) {
  // The characters an unquoted local part may use besides dots.
  return is_ascii_alpha(c) || is_ascii_digit(c) ||
         std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// The local part up to '@'; returns the position of the '@' or npos.
std::size_t local_part_end(std::string_view s, bool international) {
  // When international is set, any byte with the high bit passes; mailbox has already checked that
  // the whole text is valid UTF-8.
  auto non_ascii = [&](char c) { return international && (static_cast<unsigned char>(c) & 0x80); };
  std::size_t i = 0;
  if (!s.empty() && s[0] == '"') {
    for (i = 1; i < s.size() && s[i] != '"'; ++i) {
      unsigned char c = static_cast<unsigned char>(s[i]);
      // A backslash escapes the next character, which may be a '"' without ending the string.
      if (c == '\\') {
        if (++i == s.size()) return std::string_view::npos;
        unsigned char q = static_cast<unsigned char>(s[i]);
        if ((q < 32 || q > 126) && !non_ascii(s[i])) return std::string_view::npos;
      } else if ((c < 32 || c > 126) && !non_ascii(s[i])) {
        return std::string_view::npos;
      }
    }
    // Fails on an unclosed quote and on an empty quoted string "".
    if (i == s.size() || i == 1) return std::string_view::npos;
    ++i;
    // The '@' must follow the closing quote directly.
    return i < s.size() && s[i] == '@' ? i : std::string_view::npos;
  }
  // Starting as if after a dot makes a leading dot fail, in the same way as a doubled dot.
  bool after_dot = true;
  for (; i < s.size() && s[i] != '@'; ++i) {
    if (s[i] == '.') {
      if (after_dot) return std::string_view::npos;
      after_dot = true;
    } else if (atext(s[i]) || non_ascii(s[i])) {
      after_dot = false;
    } else {
      return std::string_view::npos;
    }
  }
  // after_dot still set means a trailing dot or an empty local part; reaching the end means no '@'
  // was found.
  if (after_dot || i == s.size()) return std::string_view::npos;
  return i;
}

bool mail_domain(std::string_view d, bool international) {
  // A bracketed domain is an address literal: "[IPv6:...]" for IPv6, otherwise an IPv4 address.
  if (d.size() >= 2 && d.front() == '[' && d.back() == ']') {
    std::string_view literal = d.substr(1, d.size() - 2);
    if (literal.substr(0, 5) == "IPv6:") return is_ipv6(literal.substr(5));
    return is_ipv4(literal);
  }
  return international ? is_idn_hostname(d) : is_hostname(d);
}

bool mailbox(std::string_view s, bool international) {
  if (international && !util::is_valid_utf8(s)) return false;
  std::size_t at = local_part_end(s, international);
  if (at == std::string_view::npos) return false;
  // The domain is everything after the '@' that ended the local part.
  return mail_domain(s.substr(at + 1), international);
}

}  // namespace

bool is_email(std::string_view s) { return mailbox(s, false); }
bool is_idn_email(std::string_view s) { return mailbox(s, true); }

}  // namespace vt::jsonschema
