// Minimum coverage percentages per dimension, judged on the summary statistics.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/reports/statistics.h"

namespace vt::core::reports {

enum class ThresholdDimension : std::uint8_t {
  operations = 0,
  parameters = 1,
  keywords = 2,
  examples = 3,
  responses = 4,
  response_keywords = 5,
};
// "operations", "parameters", "keywords", "examples", "responses", "response_keywords".
std::string_view threshold_dimension_word(ThresholdDimension dimension);

// Percentages from 0 to 100; a dimension without a minimum is not checked.
struct Thresholds {
  std::optional<double> operations;
  std::optional<double> parameters;
  std::optional<double> keywords;
  std::optional<double> examples;
  std::optional<double> responses;
  std::optional<double> response_keywords;
};

struct ThresholdViolation {
  ThresholdDimension dimension = ThresholdDimension::operations;
  double actual = 0.0;  // percent
  double minimum = 0.0;
};

// The dimensions, in the order above, whose percentage lies strictly below the given minimum.
// Percentages are seen operations, full parameters, full keywords, seen examples, seen responses
// and reached response keywords over their totals; a dimension with total 0 is skipped, and a NaN
// minimum is never violated.
std::vector<ThresholdViolation> check_thresholds(const CoverageStatistics& statistics, const Thresholds& thresholds);

}  // namespace vt::core::reports
