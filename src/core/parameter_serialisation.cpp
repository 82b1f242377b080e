/*
 * Styles and collection formats are looked up by linear scans of the header's tables. Names match
 * byte for byte, and a style's name or default explode is read from its own row.
 */
#include "core/parameter_serialisation.h"

namespace vt::core {

namespace {

const StyleRow& style_row(ParameterStyle style) {
  for (const StyleRow& row : kParameterStyles) {
    if (row.style == style) return row;
  }
  // This line is reached only for a value that matches no row, which then reads as the form row.
  return kParameterStyles[0];
}

}  // namespace

std::optional<ParameterStyle> parameter_style_named(StyleFamily family, std::string_view name) {
  for (const StyleRow& row : kParameterStyles) {
    if (row.family == family && row.name == name) return row.style;
  }
  return std::nullopt;
}

std::string_view parameter_style_name(ParameterStyle style) { return style_row(style).name; }

bool explodes_by_default(ParameterStyle style) { return style_row(style).explodes_by_default; }

std::optional<CollectionFormat> collection_format_named(std::string_view name, bool repeated_names) {
  for (const CollectionFormatRow& row : kCollectionFormats) {
    // multi is the only row that repeats the name, so "multi" is found only when repeated_names is
    // true and otherwise gives none.
    if (row.name == name && (repeated_names || !row.repeats_name)) return row.format;
  }
  return std::nullopt;
}

}  // namespace vt::core
