// Exact decimal comparison, integrality and divisibility on number texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/decimal.h"

namespace vt::json {
namespace {

TEST(DecimalCompare, ExactOrder) {
  struct Case {
    std::string a, b;
    int expected;
  };
  const std::vector<Case> cases = {
      {"1", "1.0", 0},
      {"1", "1e0", 0},
      {"-0", "0.0e5", 0},
      {"100", "1e2", 0},
      {"0.1", "1E-1", 0},
      {"1.5", "1.45", 1},
      {"-1.5", "-1.45", -1},
      {"-1", "1", -1},
      {"12345678901234567890123", "12345678901234567890124", -1},
      {"9007199254740993", "9007199254740992", 1},  // equal as doubles, not as numbers
      {"1e400", "9e399", 1},
      {"1e400", "1e401", -1},
      {"1e-400", "0", 1},
      {"-1e-400", "0", -1},
      {"1e999999999999999999999", "1e400", 1},  // exponent beyond any limit still orders
      {"0.000", "0", 0},
      {"10.50", "10.5", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_number_texts(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ(compare_number_texts(c.b, c.a), -c.expected) << c.b << " vs " << c.a;
  }
}

TEST(DecimalInteger, ByValueAndByText) {
  struct Case {
    std::string text;
    bool integer, plain;
  };
  const std::vector<Case> cases = {
      {"1", true, true},        {"-12", true, true},
      {"1.0", true, false},     {"1.5", false, false},
      {"1e2", true, false},     {"15e-1", false, false},
      {"150e-1", true, false},  {"0.0", true, false},
      {"1e-400", false, false}, {"123456789012345678901234567890", true, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_text_is_integer(c.text), c.integer) << c.text;
    EXPECT_EQ(number_text_is_plain_integer(c.text), c.plain) << c.text;
  }
}

TEST(DecimalMultipleOf, WithoutBinaryRounding) {
  struct Case {
    std::string value, divisor;
    bool expected;
  };
  const std::vector<Case> cases = {
      {"10", "2", true},
      {"7", "2", false},
      {"0.3", "0.1", true},  // 0.3 / 0.1 is not whole in binary floating point
      {"19.99", "0.01", true},
      {"0.075", "0.0001", true},
      {"0.00751", "0.0001", false},
      {"4.5", "1.5", true},
      {"-4.5", "1.5", true},
      {"0", "7", true},
      {"1e308", "0.5", true},
      {"1e400", "3", false},
      {"3e400", "3", true},
      {"1e999999999", "2", true},  // bounded work despite the exponent
      {"1", "1e-999999999", true},
      {"12345678901234567890", "123456789", true},
      {"12345678901234567891", "123456789", false},
      {"123456789012345678901234567890", "30", true},
      {"98765432109876543210987654321098765432100", "98765432109876543210", true},
      {"98765432109876543210987654321098765432101", "98765432109876543210", false},
      {"296296296329629629633", "98765432109876543211", true},
      {"296296296329629629634", "98765432109876543211", false},
      {"197530864219753086421975308642197530864200", "98765432109876543210987654321098765432100", true},
      {"1e50", "2000000000000000000000000000", true},  // long divisor of powers of 2 and 5 only
      {"1e20", "4000000000000000000000000000", false},
      {"5", "0", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(number_text_is_multiple_of(c.value, c.divisor), c.expected) << c.value << " / " << c.divisor;
}

}  // namespace
}  // namespace vt::json
