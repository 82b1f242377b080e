/*
 * Checks that format_shortest_double and format_shortest_float write the fewest digits that still
 * identify the value, as plain decimals inside a range of magnitudes and as exponent form outside
 * it. Whole values in plain form end in ".0", so the text still reads as a floating number.
 * Non-finite values get fixed names instead of digits. Two randomized tests read every finite
 * output back with std::from_chars and require the very same bits.
 */
#include "json/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vt::json {
namespace {

// One expected layout: the double as given by its literal, and the exact text the formatter must
// return for it.
struct DoubleCase {
  double value;
  const char* text;
};

// From the cases, the plain range for doubles runs from 1e-5 up to just below 1e16: 0.00001 stays
// plain while 1e-6 becomes "1e-6", and 1e16 becomes "1e16". Exponents carry no '+' and no leading
// zeros. The literal 9007199254740993.0 already rounds to 2^53 when compiled, so the expected text
// ends in 992.
TEST(FormatShortestDouble, LaysOutDigitsByExponent) {
  const std::vector<DoubleCase> cases = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.0, "1.0"},
      {-1.0, "-1.0"},
      {100.0, "100.0"},
      {3.0 / 4 * 100, "75.0"},
      {100.0 / 3, "33.333333333333336"},
      {200.0 / 3, "66.66666666666667"},
      {28.999999999999996, "28.999999999999996"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.5, "1.5"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1.5e15, "1500000000000000.0"},
      {1234567890123456.7, "1234567890123456.8"},
      {1e16, "1e16"},
      {1.5e16, "1.5e16"},
      {12345678901234567.0, "1.2345678901234568e16"},
      {-2.5e300, "-2.5e300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {9007199254740993.0, "9007199254740992.0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_shortest_double(c.value), c.text) << "value " << c.value;
  }
}

struct FloatCase {
  float value;
  const char* text;
};

// Floats switch layouts at other bounds: 0.000001f stays plain but 1e-7 does not, and 1e12f stays
// plain but 1e13 does not. Digits are shortest for single precision, so 200.0f / 3 prints as
// "66.666664", not the double's longer expansion.
TEST(FormatShortestFloat, UsesShortestSinglePrecisionDigits) {
  const std::vector<FloatCase> cases = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {0.1f, "0.1"},
      {1.0f, "1.0"},
      {200.0f / 3, "66.666664"},
      {100.0f, "100.0"},
      {1.5f, "1.5"},
      {0.000001f, "0.000001"},
      {0.0000001f, "1e-7"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {16777216.0f, "16777216.0"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_shortest_float(c.value), c.text) << "value " << c.value;
  }
}

// The round-trip tests skip non-finite values, so these exact spellings, including the sign of
// negative infinity, are checked only here.
TEST(FormatShortest, NamesNonFiniteValuesInsteadOfPrintingDigits) {
  EXPECT_EQ(format_shortest_double(std::numeric_limits<double>::quiet_NaN()), "NaN");
  EXPECT_EQ(format_shortest_double(std::numeric_limits<double>::infinity()), "inf");
  EXPECT_EQ(format_shortest_double(-std::numeric_limits<double>::infinity()), "-inf");
  EXPECT_EQ(format_shortest_float(std::numeric_limits<float>::quiet_NaN()), "NaN");
  EXPECT_EQ(format_shortest_float(-std::numeric_limits<float>::infinity()), "-inf");
}

// Whatever the layout, the text must read back as the very same number.
TEST(FormatShortestDouble, RoundTripsRandomBitPatterns) {
  // A fixed seed keeps any failing bit pattern reproducible. Raw 64-bit patterns reach subnormals,
  // negative zero and extreme exponents that chosen literals would seldom hit.
  std::mt19937_64 rng(12345);
  for (int i = 0; i < 20000; ++i) {
    std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    std::string text = format_shortest_double(d);
    double back = 0;
    // The parse must end exactly at the end of the text, so trailing characters the reader ignores
    // would also fail.
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    ASSERT_EQ(ptr, text.data() + text.size()) << text;
    // memcmp rather than == makes -0.0 and 0.0 count as different, so a lost sign fails.
    ASSERT_EQ(std::memcmp(&back, &d, sizeof d), 0) << text;
  }
}

TEST(FormatShortestFloat, RoundTripsRandomBitPatterns) {
  // Each 32-bit draw from std::mt19937 fills all bits of a float.
  std::mt19937 rng(54321);
  for (int i = 0; i < 20000; ++i) {
    std::uint32_t bits = rng();
    float f;
    std::memcpy(&f, &bits, sizeof f);
    if (!std::isfinite(f)) continue;
    std::string text = format_shortest_float(f);
    float back = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), back);
    ASSERT_EQ(ec, std::errc()) << text;
    ASSERT_EQ(ptr, text.data() + text.size()) << text;
    ASSERT_EQ(std::memcmp(&back, &f, sizeof f), 0) << text;
  }
}

}  // namespace
}  // namespace vt::json
