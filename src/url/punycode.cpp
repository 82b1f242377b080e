/*
 * Encodes and decodes Punycode labels. Basic code points are written first; each other code point
 * becomes a variable-length base-36 number telling how far to advance through (code point,
 * position) pairs. threshold and adapt derive digit thresholds from a bias that encoder and
 * decoder update the same way after each code point, which keeps them in step. Every arithmetic
 * step is checked against 32-bit overflow, and labels over kMaxLabelLength are refused before any
 * quadratic work.
 */
#include "url/punycode.h"

#include <cstdint>
#include <limits>

namespace vt::url {
namespace {

constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128;
constexpr std::uint32_t kMaxInt = std::numeric_limits<std::uint32_t>::max();
// Both Punycode loops are quadratic in the label length; real labels are at most 63 bytes,
// so refusing very long ones costs nothing and keeps hostile hosts from stalling the parser.
constexpr std::size_t kMaxLabelLength = 1024;

// Scales delta down (far more after the first code point), then counts the base-sized steps it
// needs to fit; the result is the next bias.
std::uint32_t adapt(std::uint32_t delta, std::uint32_t num_points, bool first_time) {
  delta = first_time ? delta / kDamp : delta / 2;
  delta += delta / num_points;
  std::uint32_t k = 0;
  while (delta > ((kBase - kTmin) * kTmax) / 2) {
    delta /= kBase - kTmin;
    k += kBase;
  }
  return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

// The digit threshold at position k, clamped between kTmin and kTmax.
std::uint32_t threshold(std::uint32_t k, std::uint32_t bias) {
  if (k <= bias) return kTmin;
  if (k >= bias + kTmax) return kTmax;
  return k - bias;
}

// Digits 0 to 25 are 'a' to 'z' and 26 to 35 are '0' to '9', so 27 is '1'; decode_digit also
// accepts upper case.
char encode_digit(std::uint32_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

int decode_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0' + 26;
  if (c >= 'a' && c <= 'z') return c - 'a';
  if (c >= 'A' && c <= 'Z') return c - 'A';
  return -1;
}

}  // namespace

bool punycode_encode(const std::vector<char32_t>& input, std::string& out) {
  if (input.size() > kMaxLabelLength) return false;
  const std::size_t start = out.size();
  std::uint32_t n = kInitialN, delta = 0, bias = kInitialBias;
  std::uint32_t basic = 0;
  for (char32_t cp : input) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
      ++basic;
    }
  }
  std::uint32_t handled = basic;
  // The '-' separates basic code points from the encoded tail and is left out when there are none.
  if (basic > 0) out.push_back('-');
  const auto total = static_cast<std::uint32_t>(input.size());
  while (handled < total) {
    std::uint32_t m = kMaxInt;
    for (char32_t cp : input) {
      if (cp >= n && cp < m) m = cp;
    }
    // Refuses the jump to the next code point m when (m - n) * (handled + 1) would overflow delta.
    if (m - n > (kMaxInt - delta) / (handled + 1)) return false;
    delta += (m - n) * (handled + 1);
    n = m;
    for (char32_t cp : input) {
      // Each code point below n is one more step of delta; wrapping to zero means overflow.
      if (cp < n && ++delta == 0) return false;
      if (cp != n) continue;
      std::uint32_t q = delta;
      // delta is written as digits until one falls below its threshold, which ends the number.
      for (std::uint32_t k = kBase;; k += kBase) {
        const std::uint32_t t = threshold(k, bias);
        if (q < t) break;
        out.push_back(encode_digit(t + (q - t) % (kBase - t)));
        q = (q - t) / (kBase - t);
      }
      out.push_back(encode_digit(q));
      bias = adapt(delta, handled + 1, handled == basic);
      delta = 0;
      ++handled;
    }
    ++delta;
    ++n;
  }
  // The encoded label is longer than its code points; past the bound the decoder would refuse
  // it, and a host must read back as it was written.
  return out.size() - start <= kMaxLabelLength;
}

bool punycode_decode(std::string_view input, std::vector<char32_t>& out) {
  if (input.size() > kMaxLabelLength) return false;
  out.clear();
  std::size_t in = 0;
  // Everything before the last '-' is basic and copied; without a '-' the whole input is encoded
  // digits.
  const std::size_t dash = input.rfind('-');
  if (dash != std::string_view::npos) {
    for (std::size_t j = 0; j < dash; ++j) {
      const auto c = static_cast<unsigned char>(input[j]);
      if (c >= 0x80) return false;
      out.push_back(c);
    }
    in = dash + 1;
  }
  std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    for (std::uint32_t k = kBase;; k += kBase) {
      if (in >= input.size()) return false;
      const int digit = decode_digit(input[in++]);
      if (digit < 0) return false;
      const auto d = static_cast<std::uint32_t>(digit);
      if (d > (kMaxInt - i) / w) return false;
      i += d * w;
      const std::uint32_t t = threshold(k, bias);
      if (d < t) break;
      if (w > kMaxInt / (kBase - t)) return false;
      w *= kBase - t;
    }
    const auto len = static_cast<std::uint32_t>(out.size() + 1);
    bias = adapt(i - old_i, len, old_i == 0);
    if (i / len > kMaxInt - n) return false;
    n += i / len;
    i %= len;
    // n below 0x80 would be a basic code point in encoded form, and surrogates or values above
    // U+10FFFF are not code points.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF) || n < 0x80) return false;
    // i is the insertion position in the output so far, which is why len is one more than out's
    // size.
    out.insert(out.begin() + i, n);
    ++i;
  }
  return true;
}

bool has_ace_prefix(std::string_view label) {
  return label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
         label[3] == '-';
}

}  // namespace vt::url
