// Every word's check against compiling the word: the check refuses exactly what compiling refuses,
// with the same message at the same location, and says which values are left out. The check that
// lets a compile wait trusts the checks alone, so a check that accepts more than the compiler
// would let a failing schema wait.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "jsonschema/validator.h"
#include "jsonschema/vocabulary.h"
#include "test_support.h"

namespace vt::jsonschema {
namespace {

using test_support::parse_json;

// Values of every kind, among them each form some word refuses: a non-array, an array of
// non-strings, a broken or non-ECMA pattern, a map of lists with a number in one, a map member
// that is no schema ahead of a refused list.
const char* const kProbes[] = {
    "null",
    "true",
    "false",
    "0",
    "2",
    "-1",
    "1.5",
    R"("a")",
    R"("#")",
    R"("(")",
    R"("^a+$")",
    "[]",
    R"(["a", "b"])",
    "[1]",
    R"(["a", 1])",
    "[{}]",
    "[true, {}]",
    "{}",
    R"({"a": {}})",
    R"({"a": 1})",
    R"({"a": ["b"]})",
    R"({"a": [1]})",
    R"({"a": 1, "b": [1]})",
    R"({"a": ["b"], "b": {}})",
    R"({"(": {}})",
    R"({"^a": {}, "b(": true})",
};

// Failures that no word's check states: a subschema that is no schema, judged by the compiler
// wherever the vocabulary's shapes say subschemas sit, and a reference that leads nowhere.
bool fails_elsewhere(const BuildError& error) {
  return error.message.starts_with("Invalid schema at ") ||
         error.message.starts_with("Unresolvable reference ");
}

std::vector<std::string_view> row_names() {
  std::vector<std::string_view> names;
  for (const KeywordInfo& row : keyword_vocabulary()) names.push_back(row.name);
  return names;
}

class KeywordCheck : public ::testing::TestWithParam<std::string_view> {};

TEST_P(KeywordCheck, RefusesExactlyWhatCompilingRefuses) {
  const KeywordInfo& row = *find_keyword(GetParam());
  if (row.check != nullptr) {
    EXPECT_NE(row.compile, nullptr) << "a check guards a compile step";
  }
  std::size_t refused = 0;
  std::size_t accepted = 0;
  for (const Draft draft : {Draft::draft4, Draft::draft2020_12}) {
    for (const bool skip_invalid_patterns : {false, true}) {
      Options options;
      options.draft = draft;
      options.check_meta_schema = false;
      options.skip_invalid_patterns = skip_invalid_patterns;
      for (const char* text : kProbes) {
        const json::Value value = parse_json(text);
        const json::Value schema = json::Value::object({{std::string(row.name), value}});
        const auto built = compile(schema, options);
        const std::string location = "/" + std::string(row.name);
        Refusal why;
        Verdict verdict = Verdict::accepted;
        if (row.check != nullptr && knows(row.drafts, draft)) {
          verdict = row.check(WordValue{row.name, value, draft, options, location}, &why);
        }
        const std::string what = std::string(row.name) + ": " + text + " under draft " +
                                 (draft == Draft::draft4 ? "4" : "2020-12") +
                                 (skip_invalid_patterns ? ", leaving invalid patterns out" : "");
        switch (verdict) {
          case Verdict::refused:
            ++refused;
            ASSERT_FALSE(built.ok()) << what;
            EXPECT_EQ(built.error().message, why.message) << what;
            EXPECT_EQ(built.error().schema_location, why.location) << what;
            EXPECT_EQ(built.error().instance_location, "") << what;
            break;
          case Verdict::left_out:
            EXPECT_TRUE(skip_invalid_patterns) << what;
            ASSERT_TRUE(built.ok()) << what << ": " << built.error().message;
            EXPECT_TRUE(built.value().left_out_patterns()) << what;
            EXPECT_EQ(built.value().root_keyword_count(), 0u) << what;
            break;
          case Verdict::accepted:
            ++accepted;
            if (built.ok()) {
              EXPECT_FALSE(built.value().left_out_patterns()) << what;
            } else {
              EXPECT_TRUE(fails_elsewhere(built.error())) << what << ": " << built.error().message;
            }
            break;
        }
      }
    }
  }
  EXPECT_GT(accepted, 0u) << row.name;
  if (row.check != nullptr) {
    EXPECT_GT(refused, 0u) << row.name << ": no probe reaches what its check refuses";
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, KeywordCheck, ::testing::ValuesIn(row_names()),
                         [](const ::testing::TestParamInfo<std::string_view>& info) {
                           std::string name;
                           for (const char c : info.param)
                             name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                           return name;
                         });

}  // namespace
}  // namespace vt::jsonschema
