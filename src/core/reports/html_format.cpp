/*
 * Rewrites number texts in plain decimal notation, splits text into lines and appends unsigned
 * integers to the output text. The two plain_number_text overloads pass the shortest round-trip
 * text from the JSON number formatter through to_plain. to_plain moves the decimal point by the
 * exponent and pads with zeros, so no exponent ever reaches the page.
 */
#include "core/reports/html_format.h"

#include <charconv>

#include "json/number_format.h"

namespace vt::core::reports {

namespace {

// Rewrites the formatter's scientific form ("1.5e-7", "1e16") in plain notation and drops the
// ".0" of whole numbers.
std::string to_plain(std::string text) {
  const std::size_t e = text.find('e');
  if (e == std::string::npos) {
    if (text.ends_with(".0")) text.resize(text.size() - 2);
    return text;
  }
  int exponent = 0;
  // A leading '+' is skipped before parsing, so "1e+16" and "1e16" both give 16.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
  std::string_view mantissa(text.data(), e);
  std::string sign;
  if (mantissa.starts_with('-')) {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  long point = 0;  // digits before the decimal point
  bool seen_point = false;
  for (char c : mantissa) {
    if (c == '.') {
      seen_point = true;
      continue;
    }
    digits.push_back(c);
    if (!seen_point) ++point;
  }
  // point is where the decimal point lands among the digits. For "1.5e-7": the digits are "15",
  // point is 1 - 7 = -6, and the result is "0." then six zeros then "15", giving "0.00000015".
  point += exponent;
  std::string result = sign;
  if (point <= 0) {
    result += "0.";
    result.append(static_cast<std::size_t>(-point), '0');
    result += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    result += digits;
    result.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    result.append(digits, 0, static_cast<std::size_t>(point));
    result.push_back('.');
    result.append(digits, static_cast<std::size_t>(point));
  }
  return result;
}

}  // namespace

std::string plain_number_text(double value) { return to_plain(json::format_shortest_double(value)); }

std::string plain_number_text(float value) { return to_plain(json::format_shortest_float(value)); }

std::vector<std::string_view> split_text_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const std::size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    if (feed == std::string_view::npos) {
      lines.push_back(line);
      break;
    }
    // Only a carriage return right before a line feed is dropped; one at the end of a last line
    // without a feed stays.
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    text.remove_prefix(feed + 1);
  }
  return lines;
}

void append_decimal(std::string& out, std::uint64_t value) {
  // 24 bytes are more than the 20 digits of the largest 64-bit value, so the conversion cannot run
  // out of room.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

}  // namespace vt::core::reports
