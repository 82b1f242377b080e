// A document's text to its value: the parse order a file's name asks for, the failure that names
// both readers, and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <string>

#include "core/load/spec_text.h"

namespace vt::core {
namespace {

TEST(PrefersYaml, OnlyTheFinalComponentsLowerCaseExtensionCounts) {
  struct Case {
    const char* path;
    bool yaml_first;
  };
  const Case cases[] = {
      {"spec.yaml", true},
      {"spec.yml", true},
      {"dir/a.b.yml", true},
      {"spec.yaml/", true},
      {"spec.yaml/.", true},
      {"spec.yaml//./.", true},
      {"spec.json", false},
      {"spec.YAML", false},
      {"spec.yaml.json", false},
      {"specs.yaml/spec", false},
      {".yaml", false},
      {"dir/.yml", false},
      {"yaml", false},
      {"spec.", false},
      {"spec.yaml/..", false},
      {".", false},
      {"/", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(prefers_yaml(c.path), c.yaml_first) << c.path;
}

TEST(ParseSpecText, EitherOrderReadsWhatEitherReaderTakes) {
  for (bool yaml_first : {false, true}) {
    auto json = parse_spec_text(R"({"openapi": "3.0.0"})", yaml_first);
    auto yaml = parse_spec_text("openapi: 3.0.0\n", yaml_first);
    ASSERT_TRUE(json.ok()) << json.error().text;
    ASSERT_TRUE(yaml.ok()) << yaml.error().text;
    EXPECT_EQ(json.value(), yaml.value());
  }
}

// The JSON reader's message comes first whichever reader ran first.
TEST(ParseSpecText, WhenBothFailTheErrorNamesBothJsonFirst) {
  for (bool yaml_first : {false, true}) {
    auto parsed = parse_spec_text("{: [", yaml_first);
    ASSERT_FALSE(parsed.ok());
    EXPECT_EQ(parsed.error().kind, SpecLoadError::Kind::parse_failure);
    const std::string& text = parsed.error().text;
    EXPECT_TRUE(text.starts_with("Parse error:\n  JSON: ")) << text;
    EXPECT_NE(text.find("\n  YAML: "), std::string::npos) << text;
  }
}

// A file's bytes must be UTF-8 in either order, also where the YAML reader would take UTF-16.
TEST(ParseSpecFile, BytesThatAreNotUtf8AreAReadFailure) {
  const std::string utf16(
      "\xff\xfe"
      "a\0:\0 \0"
      "1\0",
      10);
  for (const std::string& bytes : {std::string("openapi: \xff\n"), utf16}) {
    for (bool yaml_first : {false, true}) {
      auto parsed = parse_spec_file(bytes, yaml_first);
      ASSERT_FALSE(parsed.ok()) << yaml_first;
      EXPECT_EQ(parsed.error().kind, SpecLoadError::Kind::read_failure);
      EXPECT_EQ(parsed.error().text, "Failed to read file: stream did not contain valid UTF-8");
    }
  }
  EXPECT_TRUE(parse_spec_file("openapi: 3.0.0\n", true).ok());
}

}  // namespace
}  // namespace vt::core
