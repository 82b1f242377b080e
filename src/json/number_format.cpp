#include "json/number_format.h"

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace vt::json {

namespace {

// Where plain decimal notation stops and scientific notation starts, in terms of the decimal
// exponent e of the value (the value lies in [10^(e-1), 10^e)).
struct Layout {
  int max_decimal_exponent;   // plain notation while e <= this
  int min_fraction_exponent;  // "0.000ddd" form while this < e <= 0
};

constexpr Layout kDoubleLayout{16, -5};
constexpr Layout kFloatLayout{13, -6};

// `sci` is std::to_chars' shortest scientific form: "-d.ddde+XX". Splitting it gives the
// shortest digits and the exponent without any arithmetic of our own.
std::string lay_out(std::string_view sci, Layout layout) {
  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  std::size_t e_pos = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_pos);
  std::string_view exponent_text = sci.substr(e_pos + 1);

  char digit_buf[24];
  std::size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digit_buf[n++] = c;
  }
  std::string_view digits(digit_buf, n);
  if (digits == "0") {
    out += "0.0";
    return out;
  }

  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exp10 = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exp10);
  const int e = exp10 + 1;                // digits before the decimal point
  const int k = e - static_cast<int>(n);  // exponent of the last digit

  if (k >= 0 && e <= layout.max_decimal_exponent) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (e > 0 && e <= layout.max_decimal_exponent) {
    out += digits.substr(0, static_cast<std::size_t>(e));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(e));
  } else if (e > layout.min_fraction_exponent && e <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-e), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (n > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out += std::to_string(e - 1);
  }
  return out;
}

template <typename T>
std::string format_shortest(T value, Layout layout) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buf[48];
  auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  return lay_out(std::string_view(buf, static_cast<std::size_t>(result.ptr - buf)), layout);
}

}  // namespace

std::string format_shortest_double(double d) { return format_shortest(d, kDoubleLayout); }

std::string format_shortest_float(float f) { return format_shortest(f, kFloatLayout); }

}  // namespace vt::json
