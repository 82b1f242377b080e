// Belongs to the format checks unit (formats/checks.h).
// URI and IRI formats (RFC 3986, RFC 3987) and URI templates (RFC 6570).
#include "jsonschema/formats/checks.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::jsonschema {
namespace {

using util::is_ascii_alpha;
using util::is_ascii_digit;
using util::is_hex_digit;

bool unreserved(char c) {
  return is_ascii_alpha(c) || is_ascii_digit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}
bool sub_delim(char c) {
  return std::string_view("!$&'()*+,;=").find(c) != std::string_view::npos && c != '\0';
}

// A scanner over one URI or IRI text; each method consumes what its rule allows.
class Scanner {
 public:
  Scanner(std::string_view s, bool iri) : s_(s), iri_(iri) {}

  bool done() const { return i_ == s_.size(); }
  // Yields '\0' at the end, which none of the character tests accepts.
  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  std::size_t pos() const { return i_; }
  void seek(std::size_t p) { i_ = p; }

  // One character of the given class (plus pct-encoded and, for IRIs, ucschar/iprivate).
  // Returns false without consuming when the next character is not one.
  enum Extra : unsigned { none = 0, colon = 1, at = 2, slash = 4, question = 8 };
  // extra is a bit set of Extra values naming further characters to allow; private_use also admits
  // the private-use code points, and only the query scan passes true.
  bool take(unsigned extra, bool sub_delims, bool private_use = false) {
    if (done()) return false;
    char c = s_[i_];
    // A '%' must start a full "%XX" triple; otherwise failed_ is set, so a loop that stops on
    // false can tell a bad escape from the end of its component.
    if (c == '%') {
      if (i_ + 2 < s_.size() && is_hex_digit(s_[i_ + 1]) && is_hex_digit(s_[i_ + 2])) {
        i_ += 3;
        return true;
      }
      failed_ = true;
      return false;
    }
    if (unreserved(c) || (sub_delims && sub_delim(c)) || ((extra & colon) && c == ':') ||
        ((extra & at) && c == '@') || ((extra & slash) && c == '/') || ((extra & question) && c == '?')) {
      ++i_;
      return true;
    }
    // Only for IRIs: a non-ASCII byte must begin a valid UTF-8 sequence whose code point is in an
    // allowed range; an invalid sequence returns false without setting failed_.
    if (iri_ && (static_cast<unsigned char>(c) & 0x80)) {
      const util::Utf8Sequence sequence = util::read_utf8_sequence(s_, i_);
      if (!sequence.valid) return false;
      const char32_t cp = sequence.code_point;
      bool ucschar = (cp >= 0xA0 && cp <= 0xD7FF) || (cp >= 0xF900 && cp <= 0xFDCF) ||
                     (cp >= 0xFDF0 && cp <= 0xFFEF) ||
                     (cp >= 0x10000 && cp <= 0xEFFFD && (cp & 0xFFFF) <= 0xFFFD);
      bool iprivate = (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xF0000 && cp <= 0xFFFFD) ||
                      (cp >= 0x100000 && cp <= 0x10FFFD);
      if (ucschar || (private_use && iprivate)) {
        i_ += sequence.length;
        return true;
      }
    }
    return false;
  }
  bool failed() const { return failed_; }

  // On success the scheme and its ':' are consumed; without a ':' the position returns to where it
  // started, so "a/b:c" is read as a relative path.
  bool scheme() {
    std::size_t start = i_;
    if (done() || !is_ascii_alpha(s_[i_])) return false;
    while (!done() && (is_ascii_alpha(peek()) || is_ascii_digit(peek()) || peek() == '+' || peek() == '-' ||
                       peek() == '.'))
      ++i_;
    if (peek() != ':') {
      i_ = start;
      return false;
    }
    ++i_;
    return true;
  }

  bool authority() {
    // Userinfo only when an '@' follows within the authority.
    std::size_t start = i_;
    // Reads greedily as userinfo, which may hold ':'; if no '@' follows, the position rewinds and
    // the same text is read again as host and port: "u:p@h:80" keeps "u:p", while "h:80" rewinds.
    while (take(colon, true)) {
    }
    if (peek() == '@') {
      ++i_;
    } else {
      i_ = start;
    }
    if (failed_) return false;
    if (peek() == '[') {
      // The first ']' closes the literal, and its contents must be IPvFuture or IPv6.
      std::size_t close = s_.find(']', i_);
      if (close == std::string_view::npos) return false;
      std::string_view literal = s_.substr(i_ + 1, close - i_ - 1);
      if (!ip_literal(literal)) return false;
      i_ = close + 1;
    } else {
      while (take(none, true)) {
      }
    }
    if (peek() == ':') {
      ++i_;
      while (is_ascii_digit(peek())) ++i_;
    }
    // The authority must end the text or be followed by a path, a query or a fragment.
    return !failed_ && (done() || peek() == '/' || peek() == '?' || peek() == '#');
  }

  // path-abempty, path-absolute, path-rootless or path-noscheme: segments of pchars.
  bool path(bool no_colon_in_first) {
    // Segments may be empty, so "" and "a//b" both pass.
    bool first = true;
    while (true) {
      while (true) {
        // Without a scheme, a ':' in the first segment is refused: "1a:b" fails while "./1a:b" and
        // "/a:b" pass.
        if (first && no_colon_in_first && peek() == ':') return false;
        if (!take(colon | at, true)) break;
      }
      if (failed_) return false;
      if (peek() != '/') break;
      ++i_;
      first = false;
    }
    return true;
  }

  bool query_and_fragment() {
    if (peek() == '?') {
      ++i_;
      // Only the query admits private-use code points for IRIs.
      while (take(colon | at | slash | question, true, true)) {
      }
      if (failed_) return false;
    }
    if (peek() == '#') {
      ++i_;
      while (take(colon | at | slash | question, true)) {
      }
      if (failed_) return false;
    }
    // Anything left over, such as a space or a second '#', fails the whole reference.
    return done();
  }

 private:
  static bool ip_literal(std::string_view literal) {
    if (!literal.empty() && (literal[0] == 'v' || literal[0] == 'V')) {
      // IPvFuture: "v" 1*HEXDIG "." 1*( unreserved / sub-delims / ":" )
      std::size_t i = 1;
      while (i < literal.size() && is_hex_digit(literal[i])) ++i;
      // Needs at least one hex digit and then a '.', and after it at least one character.
      if (i == 1 || i >= literal.size() || literal[i] != '.') return false;
      if (++i == literal.size()) return false;
      for (; i < literal.size(); ++i) {
        char c = literal[i];
        if (!unreserved(c) && !sub_delim(c) && c != ':') return false;
      }
      return true;
    }
    // Anything else in brackets must be an IPv6 address.
    return is_ipv6(literal);
  }

  std::string_view s_;
  bool iri_;
  // The read position in s_; each method advances it past what it accepts.
  std::size_t i_ = 0;
  // Never cleared once set, so later checks in the same scan still see a bad escape.
  bool failed_ = false;
};

bool parse_reference(std::string_view s, bool iri, bool require_scheme) {
  if (!iri) {
    // Plain URI forms refuse any byte with the high bit before scanning.
    for (char c : s) {
      if (static_cast<unsigned char>(c) & 0x80) return false;
    }
  }
  Scanner sc(s, iri);
  bool has_scheme = sc.scheme();
  if (require_scheme && !has_scheme) return false;
  if (sc.peek() == '/' && sc.pos() + 1 < s.size() && s[sc.pos() + 1] == '/') {
    sc.seek(sc.pos() + 2);
    if (!sc.authority()) return false;
    if (!sc.path(false)) return false;  // path-abempty
  } else {
    // path-absolute, path-rootless (after a scheme) or path-noscheme (relative).
    if (!sc.path(!has_scheme)) return false;
  }
  return sc.query_and_fragment();
}

}  // namespace

bool is_uri(std::string_view s) { return parse_reference(s, false, true); }
bool is_uri_reference(std::string_view s) { return parse_reference(s, false, false); }
bool is_iri(std::string_view s) { return parse_reference(s, true, true); }
bool is_iri_reference(std::string_view s) { return parse_reference(s, true, false); }

bool is_uri_template(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '{') {
      // The expression runs to the first '}', so a '{' inside it fails the variable-list parse.
      std::size_t close = s.find('}', i);
      if (close == std::string_view::npos) return false;
      std::string_view expr = s.substr(i + 1, close - i - 1);
      i = close + 1;
      // Strips one operator character, if there is one.
      if (!expr.empty() && std::string_view("+#./;?&=,!@|").find(expr[0]) != std::string_view::npos)
        expr.remove_prefix(1);
      // variable-list: varspec *( "," varspec ), varspec = varname [ ":" max-length / "*" ]
      std::size_t j = 0;
      while (true) {
        // A name character is required at the start of each varname and after each '.', so "{}",
        // "{a.}", "{a..b}" and "{,a}" all fail.
        bool need_char = true;
        while (j < expr.size()) {
          char v = expr[j];
          if (is_ascii_alpha(v) || is_ascii_digit(v) || v == '_') {
            ++j;
          } else if (v == '%' && j + 2 < expr.size() && is_hex_digit(expr[j + 1]) &&
                     is_hex_digit(expr[j + 2])) {
            j += 3;
          } else if (v == '.' && !need_char) {
            ++j;
            need_char = true;
            continue;
          } else {
            break;
          }
          need_char = false;
        }
        if (need_char) return false;
        if (j < expr.size() && expr[j] == '*') {
          ++j;
        } else if (j < expr.size() && expr[j] == ':') {
          ++j;
          std::size_t start = j;
          while (j < expr.size() && is_ascii_digit(expr[j]) && j - start < 5) ++j;
          // max-length is 1 to 4 digits with no leading zero; up to five are read so that
          // "{x:10000}" is seen and refused.
          if (j == start || j - start > 4 || expr[start] == '0') return false;
        }
        if (j == expr.size()) break;
        // Varspecs may be separated only by ','.
        if (expr[j] != ',') return false;
        ++j;
      }
      continue;
    }
    if (c == '%') {
      // Outside expressions a '%' must start a full "%XX" triple.
      if (i + 2 >= s.size() || !is_hex_digit(s[i + 1]) || !is_hex_digit(s[i + 2])) return false;
      i += 3;
      continue;
    }
    // Control characters, space and the listed characters are refused in literal text; the '}'
    // entry catches one that closes no expression.
    if (c < 0x20 || c == 0x7F || c == ' ' ||
        std::string_view("\"'<>\\^`|}").find(static_cast<char>(c)) != std::string_view::npos) {
      return false;
    }
    if (c & 0x80) {
      // Non-ASCII literal text is taken as whole UTF-8 sequences; a length of 0 marks an invalid
      // one.
      std::size_t n = util::utf8_sequence_length(s.substr(i));
      if (n == 0) return false;
      i += n;
      continue;
    }
    ++i;
  }
  return true;
}

}  // namespace vt::jsonschema
