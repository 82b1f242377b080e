// The structural hash: equal values hash alike however they were built, and the small changes
// that make values differ change the hash.
#include "json/hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "test_support.h"

namespace vt::json {
namespace {

using test_support::parse_json;

TEST(JsonHash, EqualValuesHashAlike) {
  struct Case {
    std::string a;
    std::string b;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"a": 1, "b": [true, null]})", R"({"b": [true, null], "a": 1})"},  // member order
           {R"({"a": 1, "a": 2})", R"({"a": 2})"},                                // last duplicate wins
           {R"("x")", R"("x")"},
           {"[]", "[ ]"},
       }) {
    Value a = parse_json(c.a);
    Value b = parse_json(c.b);
    ASSERT_EQ(a, b) << c.a;
    EXPECT_EQ(hash_value(a), hash_value(b)) << c.a;
  }
}

TEST(JsonHash, DifferentValuesHashApart) {
  // Each pair differs in one place: the kind, a number's text, a key, the nesting or the order
  // of array items. None of them may collide.
  std::vector<std::pair<std::string, std::string>> pairs = {
      {"1", "1.0"},
      {"1", "\"1\""},
      {"null", "false"},
      {"true", "false"},
      {"[]", "{}"},
      {"[1, 2]", "[2, 1]"},
      {"[[1], 2]", "[[1, 2]]"},
      {R"({"a": 1})", R"({"b": 1})"},
      {R"({"a": {"b": 1}})", R"({"a": {"c": 1}})"},
      {R"({"a": "b"})", R"({"ab": ""})"},
      {R"(["ab", ""])", R"(["a", "b"])"},
      {R"({"a": [], "b": {}})", R"({"a": {}, "b": []})"},
  };
  for (const auto& [a, b] : pairs) {
    EXPECT_NE(hash_value(parse_json(a)), hash_value(parse_json(b))) << a << " vs " << b;
  }
}

// Values wider than the hash keeps on the C++ stack: equal ones hash alike, and a change in any
// one place, early or late in the walk, moves the hash.
TEST(JsonHash, WideValuesHashEveryPlace) {
  auto wide = [](std::size_t width, std::size_t changed) {
    Array items;
    for (std::size_t i = 0; i < width; ++i) {
      items.push_back(
          Value::object({{"k", Value::array({Value::number(std::int64_t{i == changed ? 1 : 0})})}}));
    }
    return Value::array(std::move(items));
  };
  for (std::size_t width : {63, 64, 65, 200}) {
    const std::size_t base = hash_value(wide(width, width));
    EXPECT_EQ(hash_value(wide(width, width)), base);
    for (std::size_t changed : {std::size_t{0}, width / 2, width - 1}) {
      EXPECT_NE(hash_value(wide(width, changed)), base) << width << " at " << changed;
    }
  }
}

// Texts are hashed in chunks with a tail read from both ends: at every length around the chunk
// and tail sizes, each byte and the length itself move the hash, and a text reads the same from
// any address (nothing past its end is read: the address sanitizer checks the reads).
TEST(JsonHash, EveryByteOfATextCounts) {
  for (std::size_t length = 0; length <= 70; ++length) {
    const std::string text(length, 'a');
    const std::uint64_t base = hash_text(text);
    EXPECT_EQ(hash_text(std::string(text)), base);
    EXPECT_NE(hash_text(text + 'a'), base) << length;
    for (std::size_t i = 0; i < length; ++i) {
      std::string changed = text;
      changed[i] = 'b';
      EXPECT_NE(hash_text(changed), base) << length << " at " << i;
    }
  }
  const std::string padded = "xx" + std::string(40, 'q');
  EXPECT_EQ(hash_text(std::string_view(padded).substr(2)), hash_text(std::string(40, 'q')));
}

TEST(JsonHash, DeepNestingCostsNoRecursion) {
  Value deep = Value::array();
  Value* inner = &deep;
  for (int i = 0; i < 5000; ++i) {
    inner->as_array().push_back(Value::array());
    inner = &inner->as_array().back();
  }
  Value copy = deep;
  EXPECT_EQ(hash_value(deep), hash_value(copy));
}

}  // namespace
}  // namespace vt::json
