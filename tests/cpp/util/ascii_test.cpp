#include <gtest/gtest.h>

#include "util/ascii.h"

namespace vt::util {
namespace {

TEST(UtilAscii, HexDigitsAndCase) {
  for (char32_t c = 0; c < 0x80; ++c) {
    const int value = hex_digit_value(c);
    EXPECT_EQ(value >= 0, is_hex_digit(c)) << static_cast<unsigned>(c);
    if (value >= 0) {
      const char* const digits = c >= 'a' ? "0123456789abcdef" : "0123456789ABCDEF";
      EXPECT_EQ(static_cast<char32_t>(digits[value]), c);
    }
  }
  // Bytes above 0x7F in a signed char must not alias ASCII classes.
  EXPECT_FALSE(is_ascii_digit(static_cast<char>(0xB0)));
  EXPECT_FALSE(is_ascii_alpha(static_cast<char>(0xC1)));
  EXPECT_EQ(hex_digit_value(static_cast<char>(0xE1)), -1);
  EXPECT_TRUE(equal_ignoring_ascii_case("Xn--AbC", "xN--aBc"));
  EXPECT_FALSE(equal_ignoring_ascii_case("\xC3\xA9", "\xC3\x89"));  // no case folding past ASCII
  EXPECT_FALSE(equal_ignoring_ascii_case("ab", "abc"));
}

}  // namespace
}  // namespace vt::util
