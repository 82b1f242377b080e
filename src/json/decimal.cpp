#include "json/decimal.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "util/ascii.h"

namespace vt::json {
namespace {

// Exponents are clamped far beyond any digit count we accept, so sums of two never overflow and
// a clamped exponent still orders correctly against every real one.
constexpr std::int64_t kExponentLimit = std::int64_t{1} << 50;

// value = (-1)^negative * digits * 10^exponent, digits without leading or trailing zeros (empty
// for zero). The digits are the integer part followed by the fraction, kept as two views so
// parsing never allocates.
struct Decimal {
  bool negative = false;
  std::string_view head, tail;
  std::int64_t exponent = 0;

  std::size_t size() const { return head.size() + tail.size(); }
  bool zero() const { return size() == 0; }
  int digit(std::size_t i) const { return (i < head.size() ? head[i] : tail[i - head.size()]) - '0'; }
};

Decimal parse(std::string_view text) {
  Decimal d;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  std::size_t start = i;
  while (i < text.size() && util::is_ascii_digit(text[i])) ++i;
  std::string_view integer = text.substr(start, i - start);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    start = ++i;
    while (i < text.size() && util::is_ascii_digit(text[i])) ++i;
    fraction = text.substr(start, i - start);
  }
  std::int64_t exp = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool exp_negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) exp_negative = text[i++] == '-';
    for (; i < text.size() && util::is_ascii_digit(text[i]); ++i) {
      if (exp < kExponentLimit) exp = exp * 10 + (text[i] - '0');
    }
    if (exp > kExponentLimit) exp = kExponentLimit;
    if (exp_negative) exp = -exp;
  }
  d.exponent = exp - static_cast<std::int64_t>(fraction.size());
  // Leading zeros carry no value; they may run from the integer part into the fraction.
  std::size_t lead = 0;
  while (lead < integer.size() && integer[lead] == '0') ++lead;
  integer.remove_prefix(lead);
  if (integer.empty()) {
    lead = 0;
    while (lead < fraction.size() && fraction[lead] == '0') ++lead;
    fraction.remove_prefix(lead);
  }
  // Each trailing zero dropped divides the digit string by ten.
  while (!fraction.empty() && fraction.back() == '0') {
    fraction.remove_suffix(1);
    ++d.exponent;
  }
  if (fraction.empty()) {
    while (!integer.empty() && integer.back() == '0') {
      integer.remove_suffix(1);
      ++d.exponent;
    }
  }
  d.head = integer;
  d.tail = fraction;
  if (d.zero()) {
    d.negative = false;
    d.exponent = 0;
  }
  return d;
}

int compare_magnitude(const Decimal& a, const Decimal& b) {
  if (a.zero() || b.zero()) return a.zero() == b.zero() ? 0 : (a.zero() ? -1 : 1);
  // The position of the leading digit decides first.
  std::int64_t lead_a = a.exponent + static_cast<std::int64_t>(a.size());
  std::int64_t lead_b = b.exponent + static_cast<std::int64_t>(b.size());
  if (lead_a != lead_b) return lead_a < lead_b ? -1 : 1;
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    int x = a.digit(i), y = b.digit(i);
    if (x != y) return x < y ? -1 : 1;
  }
  // No trailing zeros: the longer one has more non-zero digits below.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

long double to_long_double(std::string_view text) {
  std::string copy(text);
  return std::strtold(copy.c_str(), nullptr);
}

std::uint64_t pow_mod(std::uint64_t base, std::int64_t exp, std::uint64_t mod) {
  unsigned __int128 result = 1 % mod, b = base % mod;
  while (exp > 0) {
    if (exp & 1) result = result * b % mod;
    b = b * b % mod;
    exp >>= 1;
  }
  return static_cast<std::uint64_t>(result);
}

// Minimal unsigned big integer, base 1e9 limbs, least significant first: only what the
// divisibility test of long divisors needs.
using Limbs = std::vector<std::uint32_t>;
constexpr std::uint32_t kBase = 1000000000;

Limbs limbs_from(const Decimal& d) {
  Limbs out;
  std::size_t n = d.size();
  // Walk from the least significant digit in groups of nine.
  for (std::size_t end = n; end > 0;) {
    std::size_t begin = end >= 9 ? end - 9 : 0;
    std::uint32_t limb = 0;
    for (std::size_t i = begin; i < end; ++i) limb = limb * 10 + static_cast<std::uint32_t>(d.digit(i));
    out.push_back(limb);
    end = begin;
  }
  return out;
}

// Divides in place when divisible; returns whether it was.
bool divide_exact_small(Limbs& x, std::uint32_t divisor) {
  std::uint64_t rem = 0;
  Limbs q(x.size());
  for (std::size_t i = x.size(); i-- > 0;) {
    std::uint64_t cur = rem * kBase + x[i];
    q[i] = static_cast<std::uint32_t>(cur / divisor);
    rem = cur % divisor;
  }
  if (rem != 0) return false;
  while (!q.empty() && q.back() == 0) q.pop_back();
  x.swap(q);
  return true;
}

int compare_limbs(const Limbs& a, const Limbs& b) {
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  for (std::size_t i = a.size(); i-- > 0;) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

void subtract_limbs(Limbs& a, const Limbs& b) {  // a >= b
  std::int64_t borrow = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::int64_t cur = static_cast<std::int64_t>(a[i]) - borrow - (i < b.size() ? b[i] : 0);
    borrow = cur < 0;
    if (cur < 0) cur += kBase;
    a[i] = static_cast<std::uint32_t>(cur);
  }
  while (!a.empty() && a.back() == 0) a.pop_back();
}

void times_ten_plus(Limbs& a, std::uint32_t digit) {
  std::uint64_t carry = digit;
  for (auto& limb : a) {
    std::uint64_t cur = static_cast<std::uint64_t>(limb) * 10 + carry;
    limb = static_cast<std::uint32_t>(cur % kBase);
    carry = cur / kBase;
  }
  if (carry) a.push_back(static_cast<std::uint32_t>(carry));
}

// digits(value) mod m == 0, by long division over the decimal digits.
bool digits_divisible(const Decimal& value, const Limbs& m) {
  Limbs rem;
  for (std::size_t i = 0; i < value.size(); ++i) {
    times_ten_plus(rem, static_cast<std::uint32_t>(value.digit(i)));
    while (compare_limbs(rem, m) >= 0) subtract_limbs(rem, m);
  }
  return rem.empty();
}

// How often `factor` divides x, stopping once `enough` is reached.
std::int64_t valuation(Limbs x, std::uint32_t factor, std::int64_t enough) {
  std::int64_t n = 0;
  while (n < enough && !x.empty() && divide_exact_small(x, factor)) ++n;
  return n;
}

}  // namespace

int compare_number_texts(std::string_view a, std::string_view b) {
  Decimal x = parse(a), y = parse(b);
  if (x.negative != y.negative) return x.negative ? -1 : 1;
  int magnitude = compare_magnitude(x, y);
  return x.negative ? -magnitude : magnitude;
}

bool number_text_is_integer(std::string_view text) {
  Decimal d = parse(text);
  return d.zero() || d.exponent >= 0;
}

bool number_text_is_plain_integer(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i) {
    if (!util::is_ascii_digit(text[i])) return false;
  }
  return true;
}

bool number_text_is_multiple_of(std::string_view value, std::string_view divisor) {
  Decimal a = parse(value), b = parse(divisor);
  if (a.zero()) return true;
  if (b.zero()) return false;
  // a = da * 10^ea, b = db * 10^eb: a / b = (da / db) * 10^k. With da free of factors of ten,
  // a negative k can never give an integer.
  std::int64_t k = a.exponent - b.exponent;
  if (k < 0) return false;
  if (b.size() <= 19) {
    std::uint64_t db = 0;
    for (std::size_t i = 0; i < b.size(); ++i) db = db * 10 + static_cast<std::uint64_t>(b.digit(i));
    if (a.size() <= 100000) {
      unsigned __int128 rem = 0;
      for (std::size_t i = 0; i < a.size(); ++i) rem = (rem * 10 + static_cast<unsigned>(a.digit(i))) % db;
      rem = rem * pow_mod(10, k, db) % db;
      return rem == 0;
    }
  } else if (b.size() <= 4000 && a.size() <= 100000) {
    // db = 2^p * 5^q * m with m coprime to ten: m must divide da, and the powers of two and
    // five must be covered by da's own and by 10^k.
    Limbs m = limbs_from(b);
    std::int64_t p = 0, q = 0;
    while (divide_exact_small(m, 2)) ++p;
    while (divide_exact_small(m, 5)) ++q;
    if (!(m.size() == 1 && m[0] == 1) && !digits_divisible(a, m)) return false;
    Limbs da = limbs_from(a);
    if (p > k && valuation(da, 2, p - k) < p - k) return false;
    if (q > k && valuation(da, 5, q - k) < q - k) return false;
    return true;
  }
  long double quotient = to_long_double(value) / to_long_double(divisor);
  if (!std::isfinite(quotient)) return false;
  return quotient == std::floor(quotient);
}

}  // namespace vt::json
