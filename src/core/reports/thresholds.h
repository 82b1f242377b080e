// Minimum coverage percentages per dimension, judged on the summary statistics.
#pragma once

#include <optional>
#include <vector>

#include "core/reports/dimensions.h"
#include "core/reports/statistics.h"

namespace vt::core::reports {

// Percentages from 0 to 100; a dimension without a minimum is not checked.
using Thresholds = PerDimension<std::optional<double>>;

struct ThresholdViolation {
  Dimension dimension = Dimension::operations;
  double actual = 0.0;  // percent
  double minimum = 0.0;
};

// The dimensions, in order, whose percentage (dimension_measure) lies strictly below the given
// minimum; a dimension with total 0 is skipped, and a NaN minimum is never violated.
std::vector<ThresholdViolation> check_thresholds(const CoverageStatistics& statistics,
                                                 const Thresholds& thresholds);

}  // namespace vt::core::reports
