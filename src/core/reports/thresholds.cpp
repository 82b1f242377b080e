/*
 * Walks the dimensions in kDimensions order, turns each one's covered/total into a percentage and
 * collects a violation for every dimension whose percentage is strictly below its minimum.
 */
#include "core/reports/thresholds.h"

namespace vt::core::reports {

std::vector<ThresholdViolation> check_thresholds(const CoverageStatistics& statistics,
                                                 const Thresholds& thresholds) {
  std::vector<ThresholdViolation> violations;
  for (const DimensionRow& row : kDimensions) {
    const std::optional<double>& minimum = thresholds[row.dimension];
    const CoveredOfTotal measure = dimension_measure(statistics, row.dimension);
    // Skipping a total of 0 also keeps the division below from dividing by zero.
    if (!minimum || measure.total == 0) continue;
    // For example, 3 covered of 8 gives 37.5, which violates a minimum of 40.
    const double actual = static_cast<double>(measure.covered) / static_cast<double>(measure.total) * 100.0;
    // A NaN minimum compares false here, so it never reports a violation.
    if (actual < *minimum) violations.push_back(ThresholdViolation{row.dimension, actual, *minimum});
  }
  return violations;
}

}  // namespace vt::core::reports
