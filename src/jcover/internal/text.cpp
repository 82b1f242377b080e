#include "jcover/internal/text.h"

#include "url/percent.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace vt::jcover::internal {

namespace {

// Digits (no sign) compared as a magnitude against a limit of the same kind of text.
bool magnitude_at_most(std::string_view digits, std::string_view limit) {
  std::size_t first = digits.find_first_not_of('0');
  if (first == std::string_view::npos) return true;
  digits.remove_prefix(first);
  if (digits.size() != limit.size()) return digits.size() < limit.size();
  return digits <= limit;
}

}  // namespace

std::optional<std::string> decode_ref_pointer(std::string_view ref) {
  std::size_t start = ref.find_first_not_of('#');
  ref.remove_prefix(start == std::string_view::npos ? ref.size() : start);
  std::string out = url::percent_decode(ref);
  if (!util::is_valid_utf8(out)) return std::nullopt;
  return out;
}

bool is_64_bit_integer_text(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  for (char c : text) {
    if (!util::is_ascii_digit(c)) return false;
  }
  return negative ? magnitude_at_most(text, "9223372036854775808") : magnitude_at_most(text, "18446744073709551615");
}

bool is_unsigned_zero_text(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c != '0') return false;
  }
  return true;
}

}  // namespace vt::jcover::internal
