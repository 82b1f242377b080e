// The keyword vocabulary's look-up: every word is found by its exact name and only by it, and
// what a draft does not know compiles to nothing while what it knows does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "jsonschema/validator.h"
#include "jsonschema/vocabulary.h"
#include "test_support.h"

namespace vt::jsonschema {
namespace {

using test_support::parse_json;

TEST(Vocabulary, EveryWordIsFoundByItsExactNameOnly) {
  for (const KeywordInfo& word : keyword_vocabulary()) {
    EXPECT_EQ(find_keyword(word.name), &word) << word.name;
    // Locations append a word as it is: it must be its own pointer segment.
    EXPECT_EQ(word.name.find_first_of("~/"), std::string_view::npos) << word.name;
    std::string name(word.name);
    // The same text with one character changed, dropped, added, or with its case changed.
    std::vector<std::string> near = {name.substr(0, name.size() - 1), name + "s", " " + name, name + '\0'};
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    near.push_back(upper);
    std::string changed = name;
    changed.back() = changed.back() == 'x' ? 'y' : 'x';
    near.push_back(changed);
    // One changed in the middle, where a long word's first and last eight bytes do not reach.
    std::string middle = name;
    middle[middle.size() / 2] = middle[middle.size() / 2] == 'x' ? 'y' : 'x';
    near.push_back(middle);
    for (const std::string& other : near) {
      const KeywordInfo* found = find_keyword(other);
      EXPECT_TRUE(found == nullptr || found->name == other) << '"' << other << "\" found " << word.name;
    }
  }
}

TEST(Vocabulary, OnlyWordsADraftKnowsHaveACompileEntryAndNoAnnotationHasOne) {
  for (const KeywordInfo& word : keyword_vocabulary()) {
    if (word.compile == nullptr) continue;
    EXPECT_NE(word.drafts, DraftSet::none) << word.name;
    EXPECT_EQ(word.annotation, Annotation::none) << word.name;
  }
}

// A companion is credited where it can only be satisfied, which its coverage must allow.
TEST(Vocabulary, CompanionsHaveAValidOnlyCoverage) {
  for (const KeywordInfo& word : keyword_vocabulary()) {
    if (!word.companion) continue;
    EXPECT_NE(word.coverage, Coverage::counted) << word.name;
    EXPECT_NE(word.coverage, Coverage::none) << word.name;
  }
}

TEST(Vocabulary, UnknownAndOversizedNamesAreNotFound) {
  const std::vector<std::string> names = {"",
                                          "x-",
                                          "x-foo",
                                          "discriminator",
                                          "id",
                                          "Items",
                                          "$ref ",
                                          std::string(4096, 'a'),
                                          std::string("properties\0", 11),
                                          "unevaluatedPropertiesAndMore"};
  for (const std::string& name : names) {
    EXPECT_EQ(find_keyword(name), nullptr) << '"' << name << '"';
  }
}

// A word compiles only under the drafts that know it: the same schema judges the instance under
// one draft and accepts everything under the other (or is refused there, as no schema).
TEST(Vocabulary, WordsCompileUnderTheirDraftsOnly) {
  enum Outcome { valid, invalid, refused };
  struct Case {
    const char* schema;
    const char* instance;
    Outcome draft4, draft2020;
  };
  const std::vector<Case> cases = {
      {R"({"const": 1})", "2", valid, invalid},
      {R"({"prefixItems": [false]})", "[1]", valid, invalid},
      {R"({"dependentRequired": {"a": ["b"]}})", R"({"a": 1})", valid, invalid},
      {R"({"propertyNames": false})", R"({"a": 1})", valid, invalid},
      {R"({"if": false, "else": false})", "1", valid, invalid},
      {R"({"items": [false]})", "[1]", invalid, refused},
      {R"({"additionalItems": false, "items": [{}]})", "[1, 2]", invalid, refused},
      {R"({"dependencies": {"a": ["b"]}})", R"({"a": 1})", invalid, valid},
      {R"({"exclusiveMaximum": 1})", "1", valid, invalid},  // draft 4's is read beside "maximum" only
      {R"({"maximum": 1, "exclusiveMaximum": true})", "1", invalid, valid},
      {R"({"minimum": 1})", "0", invalid, invalid},
      {R"({"$dynamicRef": "#/$defs/no"})", "1", valid, refused},
  };
  for (const Case& c : cases) {
    for (Draft draft : {Draft::draft4, Draft::draft2020_12}) {
      Options options;
      options.draft = draft;
      options.check_meta_schema = false;
      auto built = compile(parse_json(c.schema), options);
      const Outcome expected = draft == Draft::draft4 ? c.draft4 : c.draft2020;
      const Outcome outcome = !built.ok()                                      ? refused
                              : built.value().is_valid(parse_json(c.instance)) ? valid
                                                                               : invalid;
      EXPECT_EQ(outcome, expected) << c.schema << " " << c.instance << " under draft "
                                   << (draft == Draft::draft4 ? "4" : "2020-12");
    }
  }
}

}  // namespace
}  // namespace vt::jsonschema
