/*
 * Converts a percent-decoded UTF-8 domain to ASCII. All-ASCII names with no ACE label are only
 * lower-cased. Other names are mapped code point by code point, split on '.', and each label goes
 * to label_to_ascii, which Punycode-encodes non-ASCII labels and checks that ACE labels decode to
 * valid non-ASCII text. Both paths end in check_forbidden, which refuses an empty result or any
 * forbidden byte.
 */
#include "url/idna.h"

#include <algorithm>
#include <vector>

#include "url/punycode.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::url {
namespace {

const std::string kInvalidIdn = "invalid international domain name";
const std::string kInvalidChar = "invalid domain character";

bool is_forbidden_domain_byte(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

bool is_disallowed(char32_t cp) {
  // (cp & 0xFFFE) == 0xFFFE matches the last two code points of every plane, such as U+FFFE and
  // U+10FFFF.
  return (cp >= 0x80 && cp <= 0x9F) || cp == util::kReplacementChar || (cp & 0xFFFE) == 0xFFFE ||
         (cp >= 0xFDD0 && cp <= 0xFDEF);
}

constexpr char32_t kIgnored = 0xFFFFFFFF;

// The part of the UTS #46 mapping we apply; kIgnored means "drop the character".
char32_t map_code_point(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  // Full-width ASCII moves down by 0xFEE0 and is mapped again, so U+FF21 becomes 'A' and then 'a'.
  if (cp >= 0xFF01 && cp <= 0xFF5E) return map_code_point(cp - 0xFEE0);  // full-width ASCII
  if (cp == 0x3002 || cp == 0xFF0E || cp == 0xFF61) return '.';
  if (cp == 0x00AD) return kIgnored;
  return cp;
}

// One label of the mapped domain, appended to out in its ASCII form.
bool label_to_ascii(const std::vector<char32_t>& label, std::string& out) {
  const bool ascii = std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
  const bool ace =
      label.size() >= 4 && label[0] == 'x' && label[1] == 'n' && label[2] == '-' && label[3] == '-';
  if (!ascii) {
    if (ace) return false;  // an ACE prefix promises an all-ASCII label
    if (std::any_of(label.begin(), label.end(), is_disallowed)) return false;
    out += "xn--";
    return punycode_encode(label, out);
  }
  std::string text(label.begin(), label.end());
  if (ace) {
    // An ACE label must decode to something that needed encoding, in already mapped form.
    std::vector<char32_t> decoded;
    if (!punycode_decode(std::string_view(text).substr(4), decoded) || decoded.empty()) return false;
    bool any_non_ascii = false;
    for (char32_t cp : decoded) {
      if (is_disallowed(cp) || map_code_point(cp) != cp || cp == '.') return false;
      any_non_ascii |= cp >= 0x80;
    }
    // A label such as "xn--abc-" decodes to plain "abc" and is refused.
    if (!any_non_ascii) return false;
  }
  out += text;
  return true;
}

Result<std::string> check_forbidden(std::string ascii) {
  if (ascii.empty()) return Error{kInvalidIdn};
  for (char c : ascii) {
    if (is_forbidden_domain_byte(static_cast<unsigned char>(c))) return Error{kInvalidChar};
  }
  return ascii;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  // Plain ASCII names without ACE labels only need lower-casing.
  bool fast = util::is_ascii(domain);
  // Every label, including an empty last one, is checked for the ACE prefix in any case, so "XN--"
  // also takes the slow path.
  for (std::size_t start = 0; fast && start <= domain.size();) {
    const std::size_t dot = std::min(domain.find('.', start), domain.size());
    fast = !has_ace_prefix(domain.substr(start, dot - start));
    start = dot + 1;
  }
  if (fast) {
    std::string lowered(domain);
    for (char& c : lowered) c = util::ascii_lower(c);
    return check_forbidden(std::move(lowered));
  }

  std::string out;
  std::vector<char32_t> label;
  std::size_t pos = 0;
  bool done = false;
  // After the last code point a '.' with done set closes the final label, so "a." yields labels
  // "a" and "" and keeps its trailing dot.
  while (!done) {
    char32_t cp = '.';
    if (pos < domain.size()) {
      cp = map_code_point(util::next_code_point(domain, pos));
      // A dropped code point (the soft hyphen) leaves the label as if it were absent.
      if (cp == kIgnored) continue;
    } else {
      done = true;
    }
    if (cp != '.') {
      label.push_back(cp);
      continue;
    }
    // An empty label passes unchanged, so "a..b" keeps both dots.
    if (!label_to_ascii(label, out)) return Error{kInvalidIdn};
    if (!done) out.push_back('.');
    label.clear();
  }
  return check_forbidden(std::move(out));
}

}  // namespace vt::url
