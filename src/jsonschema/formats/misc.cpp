// Belongs to the format checks unit (formats/checks.h).
// UUIDs, JSON pointers, regular expressions and the number formats.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "json/decimal.h"
#include "jsonschema/formats/checks.h"
#include "regex/regex.h"
#include "util/ascii.h"

namespace vt::jsonschema {
namespace {

// An exact reading of a plain integer literal, when it fits 128 bits.
bool read_int128(std::string_view text, __int128& out) {
  // Reads an optional sign and then only digits; a bare sign or any other character returns false,
  // and the caller then falls back to a double.
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  unsigned __int128 magnitude = 0;
  const unsigned __int128 limit = (static_cast<unsigned __int128>(1) << 127);  // |min| of int128
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    unsigned digit = static_cast<unsigned>(text[i] - '0');
    // Refuses a digit that would take magnitude * 10 + digit past 2^127, the largest magnitude an
    // int128 holds, which only its minimum reaches; the test is done before multiplying, so the
    // unsigned value never wraps.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // 2^127 exists only as a negative int128, so a positive literal of that size fails.
  if (!negative && magnitude == limit) return false;
  // Negates magnitude - 1 and then subtracts 1, so a magnitude of 2^127 becomes the int128 minimum
  // without overflowing a signed negation.
  out = negative ? -static_cast<__int128>(magnitude - 1) - 1 : static_cast<__int128>(magnitude);
  return true;
}

bool integer_in_range(const json::Value& v, __int128 min, __int128 max) {
  if (!v.is_number()) return false;
  const std::string text(v.number_text());  // strtod below needs the terminating NUL
  if (json::number_text_is_plain_integer(text)) {
    __int128 exact;
    if (read_int128(text, exact)) return exact >= min && exact <= max;
  }
  // Fractions, exponents and over-long integers go through a double.
  errno = 0;
  double d = std::strtod(text.c_str(), nullptr);
  // Past 2^53 a double no longer holds every integer, so such values are refused rather than
  // compared inexactly; "2.5" fails the floor test while "1e3" passes as 1000.
  if (!std::isfinite(d) || std::fabs(d) > 9007199254740992.0 || d != std::floor(d)) return false;
  return static_cast<__int128>(d) >= min && static_cast<__int128>(d) <= max;
}

}  // namespace

bool is_uuid(std::string_view s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // Dashes sit at 8, 13, 18 and 23, giving the 8-4-4-4-12 layout of hex groups.
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? s[i] != '-' : !util::is_hex_digit(s[i])) return false;
  }
  return true;
}

bool is_uuid4(std::string_view s) {
  // Index 14 holds the version digit, and index 19 the variant digit, which must be 8, 9, a or b
  // in either case.
  return is_uuid(s) && s[14] == '4' && std::string_view("89abAB").find(s[19]) != std::string_view::npos;
}

bool is_json_pointer(std::string_view s) {
  // The empty pointer refers to the whole document.
  if (s.empty()) return true;
  if (s[0] != '/') return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A '~' counts only as "~0" or "~1"; a '~' at the end or before any other character fails.
    if (s[i] == '~' && (i + 1 == s.size() || (s[i + 1] != '0' && s[i + 1] != '1'))) return false;
  }
  return true;
}

bool is_relative_json_pointer(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
  // Needs at least one digit and no leading zero, so "0/a" and "10#" pass while "01" and "/a"
  // fail.
  if (i == 0 || (i > 1 && s[0] == '0')) return false;
  std::string_view rest = s.substr(i);
  // What follows the number may be empty, "#", or a JSON pointer.
  return rest == "#" || is_json_pointer(rest);
}

bool is_regex(std::string_view s) { return regex::is_valid_ecma_regex(s); }

bool is_int32(const json::Value& v) { return integer_in_range(v, -2147483648LL, 2147483647LL); }

bool is_int64(const json::Value& v) {
  return integer_in_range(v, static_cast<__int128>(INT64_MIN), static_cast<__int128>(INT64_MAX));
}

bool is_double(const json::Value& v) {
  if (!v.is_number()) return false;
  // strtod gives infinity for out-of-range text such as "1e400", and that fails the finite test
  // below.
  double d = std::strtod(std::string(v.number_text()).c_str(), nullptr);
  return std::isfinite(d);
}

}  // namespace vt::jsonschema
