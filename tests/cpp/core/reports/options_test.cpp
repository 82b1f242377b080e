/*
 * Tests parsing of the report options: markdown column names into a bit set, the show-missing item
 * list, formatting a bit set back into names, and the weak-threshold default.
 */
#include <gtest/gtest.h>

#include "core/reports/report_options.h"

using namespace vt::core::reports;
using Items = std::optional<std::vector<std::string>>;

// Names match without regard to case and repeats collapse, with parameters 1, keywords 2,
// responses 4 and examples 8, so Examples plus PARAMETERS gives 9 and no list gives all 15. The
// first unknown name is the one reported, and every error ends with the valid list.
TEST(ReportOptions, MarkdownColumnsMatchWithoutCaseAndKeepBitOrder) {
  struct Case {
    Items items;
    std::optional<std::uint8_t> bits;
    std::string error;
  };
  const std::string valid = ". Valid columns: parameters, keywords, responses, examples";
  std::vector<Case> cases = {
      {std::nullopt, 15, ""},
      {Items{{"Examples", "PARAMETERS", "examples"}}, 9, ""},
      {Items{{"keywords"}}, 2, ""},
      {Items{std::vector<std::string>{}}, std::nullopt, "columns must not be empty" + valid},
      {Items{{"params"}}, std::nullopt, "unknown column: params" + valid},
      {Items{{"responses", "Bogus", "worse"}}, std::nullopt, "unknown column: Bogus" + valid},
      {Items{{"parametérs"}}, std::nullopt, "unknown column: parametérs" + valid},
  };
  for (const Case& c : cases) {
    auto columns = parse_markdown_columns(c.items);
    if (c.bits) {
      ASSERT_TRUE(columns.ok()) << columns.message();
      EXPECT_EQ(columns->bits, *c.bits);
    } else {
      ASSERT_FALSE(columns.ok());
      EXPECT_EQ(columns.message(), c.error);
    }
  }
}

TEST(ReportOptions, ShowMissingAcceptsOnlyParameter) {
  EXPECT_FALSE(*parse_show_missing(std::nullopt));
  EXPECT_FALSE(*parse_show_missing(Items{std::vector<std::string>{}}));
  // Only "parameter", in any case, is accepted; a missing or empty list means false, and the first
  // rejected item is named.
  EXPECT_TRUE(*parse_show_missing(Items{{"Parameter", "PARAMETER"}}));
  auto refused = parse_show_missing(Items{{"parameter", "parameters"}});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.message(), "Invalid report item: parameters. Possible values: parameter");
}

TEST(ReportOptions, FormatColumnsListsTheSetBitsInOrder) {
  EXPECT_EQ(format_columns(ReportColumns::all()), "parameters, keywords, responses, examples");
  EXPECT_EQ(format_columns(ReportColumns{ReportColumns::examples | ReportColumns::keywords}),
            "keywords, examples");
  EXPECT_EQ(format_columns(ReportColumns::none()), "");
  // An unset weak threshold falls back to 1.0, while a given value passes through unchanged.
  EXPECT_EQ(weak_threshold_or_default(std::nullopt), 1.0);
  EXPECT_EQ(weak_threshold_or_default(2.0), 2.0);
}
