// The structural hash: equal values hash alike however they were built, and the small changes
// that make values differ change the hash.
#include "json/hash.h"

#include <gtest/gtest.h>

#include <string>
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
           {R"({"a": 1, "a": 2})", R"({"a": 2})"},                              // last duplicate wins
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
