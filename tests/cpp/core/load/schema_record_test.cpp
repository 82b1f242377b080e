#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/load/schema_record.h"
#include "builders_fixture.h"

namespace vt::core::testing {
namespace {

using jsonschema::Draft;

// "minLength" is an ordinary keyword, "[" a pattern the validator refuses.
constexpr std::string_view kSchema = R"({"type": "string", "minLength": 2, "pattern": "["})";

struct StepsCase {
  std::string label;
  bool all_valid_only = false;
  bool untraceable = false;
  // Before the walk "/minLength" is marked valid only; the walk runs unless this is false.
  std::optional<bool> before_walk;
  std::map<std::string, std::string> codes;  // pointer -> entry_code
};

class SchemaRecordMarks : public ::testing::TestWithParam<StepsCase> {};

TEST_P(SchemaRecordMarks, MarkInTheirOrder) {
  const StepsCase& c = GetParam();
  SchemaRecordSteps steps;
  steps.draft = Draft::draft4;
  steps.all_valid_only = c.all_valid_only;
  steps.untraceable = c.untraceable;
  if (c.before_walk) {
    steps.before_walk = [walk = *c.before_walk](const json::Value&, jcover::KeywordEntries& map) {
      jcover::mark_entry(map, "/minLength", jcover::EntryKind::keyword,
                         static_cast<std::uint8_t>(jcover::Polarity::valid_only));
      return walk;
    };
  }
  auto built = build_schema_record(parse(kSchema), steps);
  ASSERT_TRUE(built.ok()) << c.label;
  for (const auto& [pointer, code] : c.codes) {
    EXPECT_EQ(entry_code(built->keywords, pointer), code) << c.label << " " << pointer;
  }
  // The refused pattern is back in the kept schema; the validator never saw it.
  EXPECT_EQ(built->schema.get(), parse(kSchema)) << c.label;
  EXPECT_TRUE(built->validator.is_valid(parse(R"("[[")"))) << c.label;
  EXPECT_FALSE(built->validator.is_valid(parse(R"("a")"))) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Steps, SchemaRecordMarks,
    ::testing::Values(
        StepsCase{"walk only", false, false, std::nullopt, {{"/type", "0/0"}, {"/minLength", "0/0"}, {"/pattern", "4/0"}}},
        // Valid only for every keyword, except what the validator refused.
        StepsCase{"all valid only", true, false, std::nullopt,
                  {{"/type", "0/1"}, {"/minLength", "0/1"}, {"/pattern", "4/0"}}},
        // Untraceable is the last word, over the refused pattern too.
        StepsCase{"untraceable", false, true, std::nullopt,
                  {{"/type", "4/1"}, {"/minLength", "4/1"}, {"/pattern", "4/1"}}},
        // The walk keeps the marks set before it.
        StepsCase{"marked, then walked", false, false, true,
                  {{"/type", "0/0"}, {"/minLength", "0/1"}, {"/pattern", "4/0"}}},
        // No walk: the marks and the refused pattern alone.
        StepsCase{"marked, not walked", false, false, false,
                  {{"/type", "-"}, {"/minLength", "0/1"}, {"/pattern", "4/0"}}}),
    [](const ::testing::TestParamInfo<StepsCase>& info) {
      std::string name;
      for (char ch : info.param.label) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
      return name;
    });

TEST(SchemaRecord, XmlHintsAreReadBeforeTheValidatorStripsThem) {
  const json::Value schema =
      parse(R"({"type": "object", "properties": {"a": {"type": "string", "xml": {"attribute": true}}}})");
  for (bool asked : {true, false}) {
    SchemaRecordSteps steps;
    steps.xml_hints = asked;
    auto built = build_schema_record(schema, steps);
    ASSERT_TRUE(built.ok());
    EXPECT_EQ(built->xml_hints->contains("a"), asked);
    if (asked) {
      EXPECT_TRUE(built->xml_hints->at("a").attribute);
    }
    EXPECT_EQ(built->schema->find("properties")->find("a")->find("xml"), nullptr);
  }
}

TEST(SchemaRecord, AFileTypeIsCompiledAwayOnlyWhereAFieldMayBeAFile) {
  const json::Value schema = parse(R"({"type": "file"})");
  SchemaRecordSteps steps;
  steps.may_be_file = true;
  auto built = build_schema_record(schema, steps);
  ASSERT_TRUE(built.ok());
  EXPECT_EQ(built->schema.get(), schema);
  EXPECT_TRUE(built->validator.is_valid(parse("123")));

  steps.may_be_file = false;
  auto refused = build_schema_record(schema, steps);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind, BuildError::Kind::validator_failed);
}

}  // namespace
}  // namespace vt::core::testing
