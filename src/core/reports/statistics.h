// Summary statistics: counters along the six coverage dimensions and the timelines of first
// coverage, in one read-only pass over the model. The counting rules differ on purpose from the
// report model's (a parameter is judged by its root schema entry here, by its presence counter
// there).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/model.h"
#include "core/reports/dimensions.h"

namespace vt::core::reports {

struct TimelinePoint {
  double time = 0.0;  // seconds since the UNIX epoch
  std::uint64_t count = 0;
};

// After finalize_timeline: sorted by time, no two neighbours with equal times, each count the
// number of items first covered at that time.
using Timeline = std::vector<TimelinePoint>;

struct SeenStatistics {  // operations, examples
  std::uint64_t seen = 0;
  std::uint64_t total = 0;
  Timeline timeline;
};

struct OutcomeStatistics {  // parameters, keywords
  std::uint64_t positive = 0;
  std::uint64_t negative = 0;
  std::uint64_t partial = 0;
  std::uint64_t full = 0;
  std::uint64_t total = 0;
  Timeline timeline;
};

struct ResponseStatistics {
  std::uint64_t seen = 0;
  std::uint64_t total = 0;
  float elapsed_total_seconds = 0.0f;  // summed in single precision, in visiting order
  Timeline timeline;
};

struct ResponseKeywordStatistics {
  std::uint64_t reached = 0;
  std::uint64_t violated = 0;
  std::uint64_t total = 0;
};

// Members named after the dimensions (for_each_dimension).
struct CoverageStatistics {
  SeenStatistics operations;
  OutcomeStatistics parameters;
  OutcomeStatistics keywords;
  SeenStatistics examples;
  ResponseStatistics responses;
  ResponseKeywordStatistics response_keywords;
};

// A dimension's items covered and in all, as the thresholds and the metric cards judge them: seen
// operations, examples and responses, full parameters and keywords, reached response keywords.
CoveredOfTotal dimension_measure(const CoverageStatistics& statistics, Dimension dimension);

// One pass over the path items in model order. A broken method table stops the call with the
// table's invariant message.
CoverageStatistics compute_statistics(std::span<const PathItem> paths);

// Sorts by time (IEEE 754 total order) and folds points of equal time into one, adding their
// counts with saturation: times 5, 3, 5 give (3, 1), (5, 2).
void finalize_timeline(Timeline& timeline);

// Stable insertion sort by the same order, for short runs (finalize_timeline uses it up to 20).
void sort_timeline_small(std::span<TimelinePoint> points);

}  // namespace vt::core::reports
