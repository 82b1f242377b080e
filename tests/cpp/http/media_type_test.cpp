/*
 * Tests parse_media_type, which splits a Content-Type style text into a lower-cased essence, a
 * suffix and an ordered parameter list, and fails with a message on malformed input. The result
 * keeps the input text unchanged beside the parsed parts. The parsed value offers has_essence for
 * an exact essence match and parameter for a lookup that ignores the case of the name. The tests
 * cover accepted texts, refused texts, lookup by name and one very long input.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "http/media_type.h"

namespace vt::http {
namespace {

using Params = std::vector<std::pair<std::string, std::string>>;

// One accepted case: the input, its expected lower-case essence, its suffix ("" when there is no
// "+"), and its parameters with names folded and values as written.
struct Parsed {
  std::string text;
  std::string essence;
  std::string suffix;
  Params parameters;
};

TEST(HttpMediaType, ParsesTypeSubtypeAndParameters) {
  // The suffix is what follows the last "+", so "vnd.api+json+gzip" gives "gzip". A quoted value
  // may hold spaces and ";", and a backslash escapes the next character. Empty ";" segments are
  // skipped, and repeated names are kept in order.
  const std::vector<Parsed> cases = {
      {"application/json", "application/json", "", {}},
      {"Application/JSON; charset=UTF-8", "application/json", "", {{"charset", "UTF-8"}}},
      {"  text/plain  ", "text/plain", "", {}},
      {"\ttext/plain;\tformat=flowed", "text/plain", "", {{"format", "flowed"}}},
      {"application/problem+json", "application/problem+json", "json", {}},
      {"application/vnd.api+json+gzip", "application/vnd.api+json+gzip", "gzip", {}},
      {"application/+json", "application/+json", "json", {}},
      {"*/*", "*/*", "", {}},
      {"image/*", "image/*", "", {}},
      {"*/json", "*/json", "", {}},
      {"multipart/form-data; boundary=AbC", "multipart/form-data", "", {{"boundary", "AbC"}}},
      {"multipart/form-data; BOUNDARY=\"a b;c\\\"d\"", "multipart/form-data", "", {{"boundary", "a b;c\"d"}}},
      {"text/plain;", "text/plain", "", {}},
      {"text/plain; ;a=1;;b=2 ", "text/plain", "", {{"a", "1"}, {"b", "2"}}},
      {"text/plain; a=\"\"", "text/plain", "", {{"a", ""}}},
      {"text/plain; a=1; A=2", "text/plain", "", {{"a", "1"}, {"a", "2"}}},
  };
  for (const Parsed& c : cases) {
    auto parsed = parse_media_type(c.text);
    ASSERT_TRUE(parsed.ok()) << c.text << ": " << parsed.message();
    // text is the input as given, untrimmed, not a rebuilt form.
    EXPECT_EQ(parsed->text, c.text);
    EXPECT_EQ(parsed->essence(), c.essence) << c.text;
    EXPECT_TRUE(parsed->has_essence(c.essence)) << c.text;
    EXPECT_EQ(parsed->suffix(), c.suffix) << c.text;
    EXPECT_EQ(parsed->parameters, c.parameters) << c.text;
  }
}

TEST(HttpMediaType, HasEssenceOnlyForTheWholeLowerCaseEssence) {
  auto parsed = parse_media_type("Application/Problem+JSON; charset=utf-8");
  ASSERT_TRUE(parsed.ok());
  // Each of these differs from the stored essence by one character, by upper case, by a missing or
  // extra part, or by carrying parameters, so has_essence must compare the whole lower-case
  // string.
  for (std::string_view other :
       {"application/problem+jso", "application/problem+jsonx", "applicatio/nproblem+json",
        "application/Problem+json", "application", "application/", "/problem+json", "",
        "application/problem+json; charset=utf-8", "applicationxproblem+json"}) {
    EXPECT_FALSE(parsed->has_essence(other)) << other;
  }
  EXPECT_TRUE(parsed->has_essence("application/problem+json"));
}

TEST(HttpMediaType, RefusesMalformedTexts) {
  // Whitespace is refused inside the essence and around "=". Lists, bare names, unterminated or
  // escaped-open quotes, text after a closing quote, non-ASCII bytes and CR LF are refused too.
  // The explicit length keeps the embedded NUL byte in the string.
  const std::vector<std::string> cases = {
      "",
      "json",
      "application",
      "application/",
      "/json",
      " /json",
      "application /json",
      "application/ json",
      "application/json x",
      "application/json, text/plain",
      "text/plain; charset",
      "text/plain; charset=",
      "text/plain; charset = utf-8",
      "text/plain; =x",
      "text/plain; a=\"open",
      "text/plain; a=\"x\\",
      "text/plain; a=\"x\"y",
      std::string("text/plain; a=\"x\0y\"", 20),
      "text/pl\xC3\xA4in",
      "text/plain\r\n",
  };
  for (const std::string& text : cases) {
    auto parsed = parse_media_type(text);
    EXPECT_FALSE(parsed.ok()) << text;
    if (!parsed.ok()) {
      // A failure must always explain itself.
      EXPECT_FALSE(parsed.message().empty());
    }
  }
}

TEST(HttpMediaType, LooksUpParametersWithoutRegardToCase) {
  auto parsed = parse_media_type("multipart/mixed; Boundary=XyZ; charset=a; charset=b");
  ASSERT_TRUE(parsed.ok());
  // parameter returns nullptr for an absent name. With duplicate names, the first value ("a") is
  // the one found.
  ASSERT_NE(parsed->parameter("BOUNDARY"), nullptr);
  EXPECT_EQ(*parsed->parameter("BOUNDARY"), "XyZ");
  EXPECT_EQ(*parsed->parameter("charset"), "a");
  EXPECT_EQ(parsed->parameter("boundary2"), nullptr);
}

TEST(HttpMediaType, LongInputsParseInOnePass) {
  std::string text = "text/plain";
  // 20000 segments with the same name each stay a separate entry.
  for (int i = 0; i < 20000; ++i) text += "; p=v";
  auto parsed = parse_media_type(text);
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->parameters.size(), 20000u);
}

}  // namespace
}  // namespace vt::http
