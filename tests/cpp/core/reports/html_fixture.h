// Helpers of the HTML report tests: parameters with real schemas, a page at a fixed time, and
// small text searches over the output.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "core/reports/html_report.h"
#include "fixture.h"
#include "json/reader.h"

namespace vt::core::reports::testing {

// 2025-03-01T09:05:07.5Z
inline constexpr WallTime kPageTime{1740819907, 500000000};

inline json::Value json_of(const std::string& text) {
  auto value = json::parse_json_text(text);
  EXPECT_TRUE(value.ok()) << text;
  return value.ok() ? std::move(value).value() : json::Value();
}

inline Parameter schema_parameter(ParameterLocation location, std::string name, const std::string& schema,
                                  jcover::KeywordMap keywords) {
  Parameter result = parameter(location, std::move(name), std::move(keywords));
  result.schema = json_of(schema);
  return result;
}

inline std::string page_of(const CoverageModel& model, HtmlReportOptions options = {}) {
  return write_html_report(model, options, kPageTime);
}

inline std::size_t occurrences(std::string_view text, std::string_view needle) {
  std::size_t count = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos;
       at = text.find(needle, at + needle.size())) {
    ++count;
  }
  return count;
}

// The text from the first `start` (included) up to the next `end` after it (included); empty
// when either is missing.
inline std::string slice(std::string_view text, std::string_view start, std::string_view end) {
  const std::size_t from = text.find(start);
  if (from == std::string_view::npos) return {};
  const std::size_t to = text.find(end, from + start.size());
  if (to == std::string_view::npos) return {};
  return std::string(text.substr(from, to + end.size() - from));
}

}  // namespace vt::core::reports::testing
