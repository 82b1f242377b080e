/*
 * Checks the JSON writer. write_json_string appends escaped text to a caller's buffer. Compact
 * output sorts object members by name and writes numbers as their stored text. Pretty output
 * indents each nested container by two spaces. Any value the reader accepts reads back equal after
 * being written either way.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reader.h"

namespace vt::json {
namespace {

// One escaping case: the raw bytes to escape, and the exact quoted text write_json_string must
// append for them.
struct StringCase {
  std::string text;
  std::string written;
};

TEST(WriteJsonString, EscapesOnlyWhatJsonRequires) {
  const std::vector<StringCase> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"a/b", R"("a/b")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x7f", "\"\x7f\""},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
      {"\x1b[0m", R"("\u001b[0m")"},
  };
  for (const auto& c : cases) {
    // Starting from non-empty text shows that the writer appends to the buffer instead of
    // replacing it.
    std::string out = "prefix:";
    write_json_string(c.text, out);
    EXPECT_EQ(out, "prefix:" + c.written) << c.text;
  }
}

// Members are given out of order but must come out sorted ("a", "e", "m", "o", "z"). Numbers built
// from text keep that text verbatim, so "1.50" keeps its trailing zero and "1E400" its exponent,
// which no double could hold.
TEST(WriteCompact, WritesNumbersAsTheirTextAndMembersSorted) {
  Value v = Value::object({
      {"z", Value::array({Value::number("1.50"), Value::number("1E400"), Value::number(std::int64_t{-3})})},
      {"a", Value::object({{"k", Value()}, {"b", Value::boolean(false)}})},
      {"m", Value::string("x\ny")},
      {"e", Value::array()},
      {"o", Value::object()},
  });
  EXPECT_EQ(write_compact(v), R"({"a":{"b":false,"k":null},"e":[],"m":"x\ny","o":{},"z":[1.50,1E400,-3]})");
  // The two-argument form appends to out, so the result is the '[' already there followed by true.
  std::string out = "[";
  write_compact(Value::boolean(true), out);
  EXPECT_EQ(out, "[true");
}

// Members are sorted here too ("a" before "b"); each level adds two spaces, and empty containers
// stay on one line as [] and {}, even inside other containers.
TEST(WritePretty, IndentsTwoSpacesPerLevel) {
  auto v = parse_json_text(R"({"b": [1, {"c": "d"}, [], {}], "a": null})");
  ASSERT_TRUE(v.ok()) << v.message();
  EXPECT_EQ(write_pretty(*v),
            "{\n"
            "  \"a\": null,\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": \"d\"\n"
            "    },\n"
            "    [],\n"
            "    {}\n"
            "  ]\n"
            "}");
  EXPECT_EQ(write_pretty(Value::array()), "[]");
  EXPECT_EQ(write_pretty(Value::object()), "{}");
  EXPECT_EQ(write_pretty(Value::string("s")), "\"s\"");
}

TEST(Writer, RoundTripsThroughTheReader) {
  const std::vector<std::string> texts = {
      R"({"a":[1,2.5,-3e-7,"x\u0000y"],"b":{"c":{"d":[[],{}]}},"e":"\"\\/\t"})",
      R"(["caf)"
      "\xC3\xA9"
      R"(","\ud83d\ude00",true,false,null,0,-0.0])",
      R"("just a string")",
  };
  for (const auto& text : texts) {
    auto first = parse_json_text(text);
    ASSERT_TRUE(first.ok()) << text << ": " << first.message();
    for (const std::string& written : {write_compact(*first), write_pretty(*first)}) {
      auto second = parse_json_text(written);
      ASSERT_TRUE(second.ok()) << written << ": " << second.message();
      EXPECT_EQ(*second, *first) << written;
    }
    // Compact writing is a fixed point: reading compact output and writing it compactly again
    // gives the same text.
    EXPECT_EQ(write_compact(*parse_json_text(write_compact(*first))), write_compact(*first));
  }
}

}  // namespace
}  // namespace vt::json
