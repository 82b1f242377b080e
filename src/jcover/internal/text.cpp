#include "jcover/internal/text.h"

#include <cstdint>
#include <cstring>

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

std::optional<std::string_view> ref_pointer_view(std::string_view ref, std::string& decoded) {
  std::size_t start = ref.find_first_not_of('#');
  ref.remove_prefix(start == std::string_view::npos ? ref.size() : start);
  // Most references have nothing to decode: the text is the pointer.
  if (ref.empty() || std::memchr(ref.data(), '%', ref.size()) == nullptr) {
    if (!util::is_valid_utf8(ref)) return std::nullopt;
    return ref;
  }
  decoded = url::percent_decode(ref);
  if (!util::is_valid_utf8(decoded)) return std::nullopt;
  return std::string_view(decoded);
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
  return negative ? magnitude_at_most(text, "9223372036854775808")
                  : magnitude_at_most(text, "18446744073709551615");
}

bool is_unsigned_zero_text(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  for (char c : text) {
    if (c != '0') return false;
  }
  return true;
}

std::size_t slash_count(std::string_view text) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  constexpr std::uint64_t kSlashes = 0x2F2F2F2F2F2F2F2FULL;
  std::size_t count = 0;
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, 8);
    const std::uint64_t x = word ^ kSlashes;  // a zero byte where a "/" was
    // The top bit of each byte that is zero, and of no other: exact, no carry between bytes.
    const std::uint64_t zero = ~(((x & kLow7) + kLow7) | x | kLow7);
    // One bit at the bottom of each such byte, summed into the top byte.
    count += static_cast<std::size_t>(((zero >> 7) * 0x0101010101010101ULL) >> 56);
  }
  for (; at < text.size(); ++at) count += text[at] == '/';
  return count;
}

}  // namespace vt::jcover::internal
