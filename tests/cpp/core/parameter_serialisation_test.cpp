// The style and collection-format tables: every row is found by its name, only where its family
// or place allows it, and names its style back.
#include <gtest/gtest.h>

#include "core/parameter_serialisation.h"

namespace vt::core {
namespace {

TEST(ParameterSerialisation, EveryStyleIsReadInItsFamilyOnly) {
  for (const StyleRow& row : kParameterStyles) {
    const StyleFamily other = row.family == StyleFamily::path ? StyleFamily::query : StyleFamily::path;
    EXPECT_EQ(parameter_style_named(row.family, row.name), row.style) << row.name;
    EXPECT_EQ(parameter_style_named(other, row.name), std::nullopt) << row.name;
    EXPECT_EQ(parameter_style_name(row.style), row.name);
  }
  // Byte for byte: no case folding, no trimming.
  EXPECT_EQ(parameter_style_named(StyleFamily::query, "Form"), std::nullopt);
  EXPECT_EQ(parameter_style_named(StyleFamily::path, "simple "), std::nullopt);
  EXPECT_EQ(parameter_style_named(StyleFamily::query, ""), std::nullopt);
}

TEST(ParameterSerialisation, MultiIsReadOnlyWhereNamesRepeat) {
  for (const CollectionFormatRow& row : kCollectionFormats) {
    EXPECT_EQ(collection_format_named(row.name, true), row.format) << row.name;
    EXPECT_EQ(collection_format_named(row.name, false),
              row.format == CollectionFormat::multi ? std::nullopt : std::optional(row.format))
        << row.name;
  }
  EXPECT_EQ(collection_format_named("CSV", true), std::nullopt);
}

}  // namespace
}  // namespace vt::core
