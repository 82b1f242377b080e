// Shortest round-trip decimal text of binary floating-point numbers, the one number formatter of
// the project (JSON values made from doubles, report percentages, elapsed times).
#pragma once

#include <string>

namespace vt::json {

// Shortest digits that read back as the same double. Layout: plain decimal notation when the
// decimal exponent lies in [-5, 16), whole numbers with ".0" ("1.0", "123.0", "0.0001");
// otherwise scientific with a bare exponent ("1e16", "1.5e-7", "-2.5e300"); zero as "0.0" or
// "-0.0". Meant for finite input; NaN and the infinities give "NaN", "inf" and "-inf", which are
// no JSON numbers (callers decide what a non-finite value becomes).
std::string format_shortest_double(double d);
// The same rules for single precision: the shortest digits that read back as the same float,
// with plain notation for a decimal exponent in [-6, 13) ("0.000001", "1000000000000.0", "1e13").
std::string format_shortest_float(float f);

}  // namespace vt::json
