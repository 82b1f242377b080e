/*
 * Table tests for the three URL decoders. percent_decode turns each %XX with two hex digits into
 * its byte and copies everything else unchanged, including malformed escapes and '+'.
 * form_urlencoded_decode also maps '+' to a space and replaces ill-formed UTF-8 with U+FFFD.
 * form_urlencoded_parse splits a body into name/value pairs decoded that way.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "url/percent.h"

namespace vt::url {
namespace {

TEST(UrlPercent, DecodeKeepsInvalidEscapes) {
  // A '%' not followed by two hex digits stays literal and the scan resumes at the next byte. In
  // "%%41" the first '%' is kept and "%41" becomes 'A', giving "%A".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},
      {"a%20b", "a b"},
      {"%41%zz%4", "A%zz%4"},
      {"%", "%"},
      {"%%41", "%A"},
      {"%c3%A9", "\xC3\xA9"},
      {"a+b", "a+b"},
      {"plain", "plain"},
      {"%FF", "\xFF"},
      {std::string_view("%00", 3), std::string_view("\0", 1)},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(percent_decode(input), expected) << input;
  }
}

TEST(UrlPercent, FormDecodeReplacesInvalidUtf8) {
  // '+' becomes a space but "%2B" decodes to a plus, so an encoded plus survives as a plus.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a+b%2Bc", "a b+c"},
      {"%FF", "\xEF\xBF\xBD"},
      {"%C3", "\xEF\xBF\xBD"},
      {"%C3%28", "\xEF\xBF\xBD("},
      {"%E2%82", "\xEF\xBF\xBD"},                             // truncated sequence: one replacement
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: byte by byte
      {"%EF%BB%BFx", "\xEF\xBB\xBFx"},                        // a byte-order mark is kept
      {"%F0%9F%92%A9", "\xF0\x9F\x92\xA9"},
      {"plain", "plain"},  // nothing to decode
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},  // nothing to decode, yet no UTF-8
      {"+", " "},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(form_urlencoded_decode(input), expected) << input;
  }
}

TEST(UrlPercent, FormParse) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  const std::pair<std::string_view, Pairs> cases[] = {
      {"", {}},
      {"&&", {}},
      {"a=1&&b=&c&=d", {{"a", "1"}, {"b", ""}, {"c", ""}, {"", "d"}}},
      {"e+f=g%20h=i", {{"e f", "g h=i"}}},
      {"%FF=x&a=1&a=2", {{"\xEF\xBF\xBD", "x"}, {"a", "1"}, {"a", "2"}}},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(form_urlencoded_parse(input), expected) << input;
  }
}

}  // namespace
}  // namespace vt::url
