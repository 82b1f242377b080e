#include "core/content.h"

#include <algorithm>
namespace vt::core {

bool is_json_media_type(std::string_view type, std::string_view subtype) {
  if (type == "text") return subtype == "json";
  if (type != "application") return false;
  return subtype == "json" || subtype == "x-json" || subtype == "jwt" || subtype == "jose+jwe" ||
         subtype.ends_with("+json");
}

bool is_xml_media_type(std::string_view type, std::string_view subtype) {
  return subtype == "xml" && (type == "application" || type == "text");
}

int media_range_specificity(const ContentCoverage& content) {
  return (content.parsed.type != "*") + (content.parsed.subtype != "*");
}

void order_by_specificity(std::vector<ContentCoverage>& contents) {
  auto more_specific = [](const ContentCoverage& a, const ContentCoverage& b) {
    return media_range_specificity(a) > media_range_specificity(b);
  };
  // Nearly every response lists its media types in that order already (most name one): sorting
  // would only move every record through a buffer of its own and back.
  if (std::is_sorted(contents.begin(), contents.end(), more_specific)) return;
  std::stable_sort(contents.begin(), contents.end(), more_specific);
}

}  // namespace vt::core
