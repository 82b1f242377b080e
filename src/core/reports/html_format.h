// Small text helpers of the HTML report: number texts and line splitting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vt::core::reports {

// The shortest digits that read back as the same double (float), in plain decimal notation
// without an exponent and without a decimal point for whole numbers: "100", "0",
// "33.33333333333333", "66.666664", "0.00000000001".
std::string plain_number_text(double value);
std::string plain_number_text(float value);

// The lines of a text split at line feeds, a carriage return before a line feed dropped; a
// final line feed gives no empty last line, and an empty text has no line.
std::vector<std::string_view> split_text_lines(std::string_view text);

void append_decimal(std::string& out, std::uint64_t value);

// Appends the pieces in order; the output buffer's one formatting primitive.
template <typename... Pieces>
void append_all(std::string& out, const Pieces&... pieces) {
  (out.append(pieces), ...);
}

}  // namespace vt::core::reports
