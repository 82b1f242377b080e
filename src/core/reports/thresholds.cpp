#include "core/reports/thresholds.h"

namespace vt::core::reports {

std::string_view threshold_dimension_word(ThresholdDimension dimension) {
  switch (dimension) {
    case ThresholdDimension::operations: return "operations";
    case ThresholdDimension::parameters: return "parameters";
    case ThresholdDimension::keywords: return "keywords";
    case ThresholdDimension::examples: return "examples";
    case ThresholdDimension::responses: return "responses";
    case ThresholdDimension::response_keywords: return "response_keywords";
  }
  return "operations";
}

std::vector<ThresholdViolation> check_thresholds(const CoverageStatistics& statistics, const Thresholds& thresholds) {
  struct Check {
    ThresholdDimension dimension;
    const std::optional<double>& minimum;
    std::uint64_t covered;
    std::uint64_t total;
  };
  const Check checks[] = {
      {ThresholdDimension::operations, thresholds.operations, statistics.operations.seen, statistics.operations.total},
      {ThresholdDimension::parameters, thresholds.parameters, statistics.parameters.full, statistics.parameters.total},
      {ThresholdDimension::keywords, thresholds.keywords, statistics.keywords.full, statistics.keywords.total},
      {ThresholdDimension::examples, thresholds.examples, statistics.examples.seen, statistics.examples.total},
      {ThresholdDimension::responses, thresholds.responses, statistics.responses.seen, statistics.responses.total},
      {ThresholdDimension::response_keywords, thresholds.response_keywords, statistics.response_keywords.reached,
       statistics.response_keywords.total},
  };
  std::vector<ThresholdViolation> violations;
  for (const Check& check : checks) {
    if (!check.minimum || check.total == 0) continue;
    const double actual = static_cast<double>(check.covered) / static_cast<double>(check.total) * 100.0;
    // A NaN minimum compares false here, so it never reports a violation.
    if (actual < *check.minimum) violations.push_back(ThresholdViolation{check.dimension, actual, *check.minimum});
  }
  return violations;
}

}  // namespace vt::core::reports
