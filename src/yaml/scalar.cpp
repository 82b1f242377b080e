/*
 * Turns the text of a plain YAML scalar into a JSON value, trying null, boolean, integer and float
 * forms in that order and falling back to a string. Integers are parsed into 64-bit signed or
 * unsigned numbers with std::from_chars. Those that overflow are reread as doubles: hexadecimal
 * and octal ones through the hexadecimal float reader, decimal ones through decimal_float. Floats
 * outside the range of double are sorted into overflow or underflow by leading_exponent; overflow
 * becomes null and underflow becomes a signed zero.
 */
#include "yaml/scalar.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "util/ascii.h"

namespace vt::yaml {

namespace {

using json::Value;

using util::is_ascii_digit;
using util::is_hex_digit;

bool is_octal(char c) { return c >= '0' && c <= '7'; }

template <typename Pred>
bool all_of(std::string_view s, Pred pred) {
  // An empty string fails, so a lone sign, or "0x" with no digits, is never an integer.
  if (s.empty()) return false;
  for (char c : s) {
    if (!pred(c)) return false;
  }
  return true;
}

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (text == w) return true;
  }
  return false;
}

// Octal digits rewritten as hexadecimal digits of the same value, so that integers too large
// for 64 bits still round correctly to a double through the hexadecimal reader.
std::string octal_to_hex(std::string_view octal) {
  std::string bits;
  for (char c : octal) {
    int d = c - '0';
    bits += (d & 4) ? '1' : '0';
    bits += (d & 2) ? '1' : '0';
    bits += (d & 1) ? '1' : '0';
  }
  // Padding on the left to a multiple of four bits keeps the value: octal "17" gives bits
  // "001111", padded to "00001111", which is hex "0f".
  bits.insert(0, (4 - bits.size() % 4) % 4, '0');
  std::string hex;
  for (std::size_t i = 0; i < bits.size(); i += 4) {
    int v = (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 + (bits[i + 3] - '0');
    hex += "0123456789abcdef"[v];
  }
  return hex;
}

Value double_from_hex_digits(std::string_view hex) {
  double d = 0;
  auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), d, std::chars_format::hex);
  if (ec == std::errc::result_out_of_range) return Value();  // beyond every double: infinite
  return Value::number_from_double(d);
}

// Decimal exponent of the leading digit of a decimal float text ("123.4e5" -> 7); only used to
// tell overflow from underflow when the text is out of the range of double.
long leading_exponent(std::string_view text) {
  std::size_t i = 0;
  long magnitude = 0;
  bool seen_nonzero = false;
  bool after_point = false;
  for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
    char c = text[i];
    if (c == '.') {
      after_point = true;
    } else if (is_ascii_digit(c)) {
      if (!seen_nonzero && c != '0') seen_nonzero = true;
      if (!after_point && seen_nonzero) ++magnitude;
      if (after_point && !seen_nonzero) --magnitude;
    }
  }
  long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size(); ++i) {
      // The cap stops a long exponent from overflowing long; once it is reached, further digits
      // are skipped.
      if (exponent < 1'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // Example: "0.001e-400" gives magnitude -2 (one for each zero after the point before the first
  // nonzero digit) plus -400, so -402; "1e400" gives 1 + 400 = 401.
  return magnitude + exponent;
}

// A decimal float text (optional '-', digits, point, exponent) to a number value.
Value decimal_float(std::string_view text) {
  double d = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  if (ec == std::errc::result_out_of_range) {
    // A positive result means the text was too large and becomes null. Otherwise it underflowed
    // and becomes a zero with the text's sign, so "-1e-400" gives -0.0.
    if (leading_exponent(text) > 0) return Value();  // overflow: infinite
    return Value::number_from_double(text.front() == '-' ? -0.0 : 0.0);
  }
  return Value::number_from_double(d);
}

std::optional<Value> resolve_integer(std::string_view text) {
  // The prefixed forms take no sign, so "-0x1" fails both grammars here and ends up a string.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'o')) {
    std::string_view digits = text.substr(2);
    const bool hex = text[1] == 'x';
    if (!(hex ? all_of(digits, is_hex_digit) : all_of(digits, is_octal))) return std::nullopt;
    std::uint64_t u = 0;
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), u, hex ? 16 : 8);
    // Example: "0xff" gives 255, while "0x1" followed by sixteen zeros exceeds 64 bits and becomes
    // the double 2^64.
    if (ec == std::errc()) return Value::number(u);
    return double_from_hex_digits(hex ? std::string(digits) : octal_to_hex(digits));
  }
  std::string_view body = text;
  const bool negative = !body.empty() && body[0] == '-';
  if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
  if (!all_of(body, is_ascii_digit)) return std::nullopt;
  std::string_view signed_digits = negative ? text : body;  // from_chars takes '-' but not '+'
  // Negative texts go to the signed type and the others to the unsigned one, so both
  // "-9223372036854775808" and "18446744073709551615" stay exact integers.
  if (negative) {
    std::int64_t i = 0;
    auto [ptr, ec] = std::from_chars(signed_digits.data(), signed_digits.data() + signed_digits.size(), i);
    if (ec == std::errc()) return Value::number(i);
  } else {
    std::uint64_t u = 0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), u);
    if (ec == std::errc()) return Value::number(u);
  }
  // Since the digits were already checked, only out-of-range texts reach here; for example,
  // "18446744073709551616" becomes a double.
  return decimal_float(signed_digits);
}

// [-+]? ( \. [0-9]+ | [0-9]+ ( \. [0-9]* )? ) ( [eE] [-+]? [0-9]+ )?
bool is_core_float(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && is_ascii_digit(s[i])) ++i;
    return i - start;
  };
  // The grammar accepts "1." and ".5" but not "."; plain integers also match it, but those are
  // resolved earlier.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

std::optional<Value> resolve_float(std::string_view text) {
  std::string_view unsigned_text = text;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) unsigned_text.remove_prefix(1);
  // Infinities of either sign give null. NaN is recognised only unsigned, so "-.nan" fails the
  // float grammar and stays a string.
  if (is_one_of(unsigned_text, {".inf", ".Inf", ".INF"})) return Value();
  if (is_one_of(text, {".nan", ".NaN", ".NAN"})) return Value();
  if (!is_core_float(text)) return std::nullopt;
  // std::from_chars rejects a leading '+', so it is dropped; a '-' is kept.
  return decimal_float(text[0] == '+' ? text.substr(1) : text);
}

}  // namespace

json::Value resolve_plain_scalar(std::string_view text) {
  // The empty text is in this list, so an empty plain value reads as null.
  if (is_one_of(text, {"", "~", "null", "Null", "NULL"})) return Value();
  if (is_one_of(text, {"true", "True", "TRUE"})) return Value::boolean(true);
  if (is_one_of(text, {"false", "False", "FALSE"})) return Value::boolean(false);
  // The order matters: "12" matches both the integer and the float grammar and must stay an
  // integer, while "1.0" matches only the float one.
  if (auto v = resolve_integer(text)) return std::move(*v);
  if (auto v = resolve_float(text)) return std::move(*v);
  return Value::string(text);
}

}  // namespace vt::yaml
