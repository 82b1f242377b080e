// The working state of one HTML page: the output text, the page-wide counters and the operation
// groups that the accordions are filed into. Lives for one call of write_html_report.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/reports/report_options.h"

namespace vt::core::reports {

struct OperationGroup {
  std::string key;
  std::string display_name;  // of the first operation filed under the key
  std::string html;          // the accordions, in filing order
  std::uint64_t full_keywords = 0;
  std::uint64_t total_keywords = 0;
  std::uint32_t operations = 0;
  std::uint32_t covered = 0;
  std::uint32_t partial = 0;
  std::uint32_t uncovered = 0;
};

struct HtmlPage {
  explicit HtmlPage(const HtmlReportOptions& page_options) : options(page_options) {}

  const HtmlReportOptions& options;
  std::string out;
  std::uint32_t covered = 0;
  std::uint32_t partial = 0;
  std::uint32_t uncovered = 0;
  std::uint32_t deprecated = 0;
  std::uint32_t accordions = 0;  // the last accordion number given out
  std::uint64_t schema_views = 0;
  std::vector<OperationGroup> groups;  // in creation order; sorted only when written
  std::unordered_map<std::string, std::size_t> group_index;
};

}  // namespace vt::core::reports
