// Exact arithmetic on JSON number texts, the way JSON Schema compares numbers: 1 equals 1.0,
// integers of any length stay exact, multipleOf 0.01 has no binary rounding.
//
// Texts are JSON number literals (an optional "+" is tolerated). The work is bounded by the
// length of the digits, never by the exponent: 1e400 or 1e999999999 cost the same as 1e4.
#pragma once

#include <string_view>

namespace vt::json {

// -1, 0 or 1 as a < b, a == b, a > b, comparing the exact decimal values.
int compare_number_texts(std::string_view a, std::string_view b);

// The exact value has no fractional part (1.0, 1e2 and 12e-1e... qualify by value, not text).
bool number_text_is_integer(std::string_view text);

// The text is an optional sign followed by decimal digits only (no fraction, no exponent).
bool number_text_is_plain_integer(std::string_view text);

// value / divisor is an integer, exactly (the divisor's sign is ignored; a zero divisor gives
// false unless the value is zero). Divisors beyond 4000 and values beyond 100000 significant
// digits are judged through long double instead, to keep hostile input cheap.
bool number_text_is_multiple_of(std::string_view value, std::string_view divisor);

}  // namespace vt::json
