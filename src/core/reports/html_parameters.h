// The parameter sections of an operation on the HTML report: one section per parameter location,
// one item per parameter or body media type, each with its annotated schema view.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/parameter.h"

namespace vt::core::reports {

// Counted keywords of the section header: kind-keyword entries except "/$ref"; covered when both
// outcomes were seen, or one was seen for a one-sided keyword.
struct SectionCounts {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
};
SectionCounts section_keyword_counts(const jcover::KeywordMap& map);

// For an operation with recorded traffic. Writes nothing for an empty list. `schema_views`
// numbers the schema views of the page; `view_written` says whether the operation already has a
// schema view (only its first view gets the column header row). The title is written as is.
void write_parameter_section(std::uint64_t& schema_views, std::string& out, std::string_view title,
                             std::span<const Parameter* const> parameters, bool& view_written);

// The same for an operation without recorded traffic: "not covered" and no counts.
void write_uncovered_parameter_section(std::uint64_t& schema_views, std::string& out, std::string_view title,
                                       std::span<const Parameter* const> parameters, bool& view_written);

}  // namespace vt::core::reports
