#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/utf8.h"

namespace vt::util {
namespace {

TEST(UtilUtf8, ValidityMatchesDecoding) {
  const std::pair<std::string_view, bool> cases[] = {
      {"plain", true},
      {"\xEF\xBF\xBD", true},
      {"\xC3\xA9", true},
      {"\xC0\x80", false},          // overlong
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xED\xA0\x80", false},
      {"\x80", false},
      {"\xE2\x82", false},
      // Long ASCII runs around the sequences, which the check skips several bytes at a time.
      {"eight by\x80", false},
      {"seven b\xC3\xA9 and then some more text", true},
      {"sixteen bytes ..\xED\xA0\x80 after", false},
      {"fifteen bytes .\xF0\x9F\x98\x80", true},
      {"a long ascii run then a truncated \xF0\x9F\x98", false},
  };
  for (const auto& [input, valid] : cases) {
    EXPECT_EQ(is_valid_utf8(input), valid) << input;
    EXPECT_EQ(utf8_replace_invalid(input) == input, valid) << input;
    std::vector<char32_t> decoded;
    EXPECT_EQ(decode_utf8(input, decoded), valid) << input;
  }
}

// One sequence at the start of the text: what it decodes to and how many bytes it takes. An
// ill-formed one takes its maximal ill-formed subpart, so every reader agrees on where it ends.
TEST(UtilUtf8, SequenceBoundaries) {
  struct Case {
    std::string_view text;
    char32_t code_point;
    std::size_t length;
    bool valid;
    bool truncated;
  };
  const Case cases[] = {
      {"A", 'A', 1, true, false},
      {std::string_view("\0", 1), 0, 1, true, false},
      {"\xC3\xA9x", 0xE9, 2, true, false},
      {"\xE2\x82\xAC", 0x20AC, 3, true, false},
      {"\xF0\x9F\x92\xA9", 0x1F4A9, 4, true, false},
      {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, true, false},
      {"\xEF\xBF\xBD", kReplacementChar, 3, true, false},  // a real U+FFFD is well formed
      {"\x80", kReplacementChar, 1, false, false},         // stray continuation byte
      {"\xC1\xBF", kReplacementChar, 1, false, false},     // overlong lead
      {"\xF5\x80\x80\x80", kReplacementChar, 1, false, false},
      {"\xE0\x9F\x80", kReplacementChar, 1, false, false},  // overlong three-byte form
      {"\xED\xA0\x80", kReplacementChar, 1, false, false},  // surrogate
      {"\xF4\x90\x80\x80", kReplacementChar, 1, false, false},
      {"\xE2\x82(", kReplacementChar, 2, false, false},  // cut short by an ASCII byte
      {"\xF0\x9F\x92(", kReplacementChar, 3, false, false},
      {"\xE2\x82", kReplacementChar, 2, false, true},  // cut short by the end
      {"\xF0\x9F", kReplacementChar, 2, false, true},
      {"\xC3", kReplacementChar, 1, false, true},
  };
  for (const Case& c : cases) {
    const Utf8Sequence sequence = read_utf8_sequence(c.text, 0);
    EXPECT_EQ(sequence.code_point, c.code_point) << c.text;
    EXPECT_EQ(sequence.length, c.length) << c.text;
    EXPECT_EQ(sequence.valid, c.valid) << c.text;
    EXPECT_EQ(sequence.truncated, c.truncated) << c.text;
    EXPECT_EQ(utf8_sequence_length(c.text), c.valid ? c.length : 0) << c.text;
    std::size_t pos = 0;
    EXPECT_EQ(next_code_point(c.text, pos), c.code_point) << c.text;
    EXPECT_EQ(pos, c.length) << c.text;
  }
  EXPECT_EQ(utf8_sequence_length(""), 0u);
}

TEST(UtilUtf8, ReplacementPerMaximalSubpart) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xF0\x9F\x92(\xC3", "\xEF\xBF\xBD(\xEF\xBF\xBD"},
      {"\xEF\xBB\xBFx", "\xEF\xBB\xBFx"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(utf8_replace_invalid(input), expected) << input;
  }
}

TEST(UtilUtf8, EncodingRoundTripsAtEveryWidthBoundary) {
  const char32_t code_points[] = {0,      0x7F,   0x80,   0x7FF,   0x800,   0xD7FF,
                                  0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x10FFFF};
  std::string text;
  for (char32_t cp : code_points) {
    std::string one;
    append_utf8(one, cp);
    EXPECT_EQ(read_utf8_sequence(one, 0).length, one.size()) << static_cast<unsigned>(cp);
    text += one;
  }
  std::vector<char32_t> decoded;
  ASSERT_TRUE(decode_utf8(text, decoded));
  EXPECT_EQ(decoded, std::vector<char32_t>(std::begin(code_points), std::end(code_points)));
}

}  // namespace
}  // namespace vt::util
