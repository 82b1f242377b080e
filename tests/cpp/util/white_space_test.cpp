#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/white_space.h"

using vt::util::trim_unicode_white_space;

TEST(UnicodeWhiteSpace, TrimsBothEndsOnly) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"  ", ""},
      {" a b ", "a b"},
      {"\t\n\v\f\ra\r\n", "a"},
      {"\xC2\x85"
       "a\xC2\xA0",
       "a"},  // NEL, NO-BREAK SPACE
      {"\xE3\x80\x80"
       "a\xE2\x80\xA8\xE2\x80\xAF",
       "a"},  // IDEOGRAPHIC SPACE, LINE SEPARATOR, NARROW NBSP
      {"\xE2\x80\x8B"
       "a",
       "\xE2\x80\x8B"
       "a"},                           // ZERO WIDTH SPACE is not White_Space
      {"\xFF a \xFF", "\xFF a \xFF"},  // ill-formed bytes are kept
      {" \xE3\x80", "\xE3\x80"},       // a truncated sequence is not white space
      {"\x80\x80\x80 ", "\x80\x80\x80"},
      {"\xE3\x80\x80 pets\t\xC2\xA0", "pets"},
      {" \xC2\x85 ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(trim_unicode_white_space(c.text), c.expected) << c.text;
}
