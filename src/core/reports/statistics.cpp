/*
 * Tallies coverage statistics over every operation of the path items: per-parameter keyword,
 * example and root-schema outcomes, per-response seen counts and body keywords, and per-operation
 * hits. Five dimensions also collect timelines of coverage times, which compute_statistics sorts
 * in IEEE 754 total order and folds, so equal times become one point with a summed count.
 * dimension_measure then reads one dimension's covered and total pair through for_each_dimension.
 */
#include "core/reports/statistics.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "core/reports/counting.h"

namespace vt::core::reports {

namespace {

// Timelines of up to this many points are insertion-sorted; longer ones use std::sort with the
// same key.
constexpr std::size_t kSmallTimeline = 20;

// The IEEE 754 total order as a signed integer: negative values have every bit but the sign
// flipped, so -NaN < -inf < ... < -0 < +0 < ... < +inf < NaN.
std::int64_t total_order_key(double time) {
  // Example: -0.0 has only the sign bit set, and the XOR turns it into -1, just below +0.0, which
  // stays 0.
  auto bits = std::bit_cast<std::int64_t>(time);
  if (bits < 0) bits ^= std::numeric_limits<std::int64_t>::max();
  return bits;
}

void append_point(Timeline& timeline, double time) {
  // A zero time adds no point, and since -0.0 == 0.0, that time is skipped too.
  if (time != 0.0) timeline.push_back(TimelinePoint{time, 1});
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  const std::uint64_t sum = a + b;
  // Unsigned addition wraps, so a sum below a means overflow and is clamped to the maximum.
  return sum < a ? std::numeric_limits<std::uint64_t>::max() : sum;
}

void count_parameter(const Parameter& parameter, CoverageStatistics& statistics) {
  OutcomeStatistics& keywords = statistics.keywords;
  SeenStatistics& examples = statistics.examples;
  std::uint64_t keyword_tally = 0;
  std::uint64_t full_tally = 0;
  bool root_valid = false;
  bool root_invalid = false;
  // Every parameter adds to the total, even one whose root schema node was never reached.
  ++statistics.parameters.total;
  for (const auto& [pointer, entry] : parameter.keywords) {
    switch (entry.kind) {
      case jcover::EntryKind::keyword: {
        // Entries rejected by is_counted_keyword stay out of every tally, including the all-full
        // test below.
        if (!is_counted_keyword(pointer, entry)) break;
        ++keywords.total;
        ++keyword_tally;
        append_point(keywords.timeline, entry.covered_at);
        if (entry.valid > 0) ++keywords.positive;
        if (entry.invalid > 0) ++keywords.negative;
        if (is_full(entry)) {
          ++keywords.full;
          ++full_tally;
        } else if (entry.valid > 0 || entry.invalid > 0) {
          ++keywords.partial;
        }
        break;
      }
      case jcover::EntryKind::example:
        ++examples.total;
        // Examples count as seen by their valid counter alone; invalid hits are ignored.
        if (entry.valid > 0) {
          ++examples.seen;
          append_point(examples.timeline, entry.covered_at);
        }
        break;
      case jcover::EntryKind::schema_node:
        // Only the root node, the one with an empty pointer, decides whether the parameter was
        // sent valid or invalid.
        if (pointer.empty()) {
          root_valid = entry.valid > 0;
          root_invalid = entry.invalid > 0;
        }
        break;
      default:
        break;
    }
  }
  OutcomeStatistics& parameters = statistics.parameters;
  // With no counted keywords both tallies are 0, so such a parameter counts as all full.
  const bool all_full = full_tally == keyword_tally;
  // The point is added even when the root was never reached, unless all_covered_at is zero.
  if (all_full) append_point(parameters.timeline, parameter.keywords.all_covered_at);
  if (root_valid) ++parameters.positive;
  if (root_invalid) ++parameters.negative;
  // A parameter with neither root outcome is counted as neither full nor partial.
  if (root_valid || root_invalid) {
    if (all_full) {
      ++parameters.full;
    } else {
      ++parameters.partial;
    }
  }
}

void count_response(const ResponseEntry& response, CoverageStatistics& statistics) {
  ResponseStatistics& responses = statistics.responses;
  ++responses.total;
  // An unseen response still adds to the total and still adds its total_elapsed.
  if (response.count > 0) {
    ++responses.seen;
    append_point(responses.timeline, response.first_seen);
  }
  responses.elapsed_total_seconds += response.total_elapsed;
  ResponseKeywordStatistics& keywords = statistics.response_keywords;
  for (const ContentCoverage& body : response.bodies) {
    for (const auto& [pointer, entry] : body.keywords) {
      // Body keywords use the below-root filter and add no timeline point.
      if (!is_counted_keyword_below_root(pointer, entry)) continue;
      ++keywords.total;
      if (entry.valid > 0 || entry.invalid > 0) ++keywords.reached;
      if (entry.invalid > 0) ++keywords.violated;
    }
  }
}

void count_operation(const Operation& operation, CoverageStatistics& statistics) {
  for (const Parameter& parameter : operation.parameters) count_parameter(parameter, statistics);
  const ResponseCoverage& responses = operation.response_coverage;
  for (const ResponseEntry& response : responses.responses) count_response(response, statistics);
  // The default response is counted only when present, after the documented ones.
  if (responses.has_default) count_response(responses.default_response, statistics);
  ++statistics.operations.total;
  if (operation.hits > 0) {
    ++statistics.operations.seen;
    append_point(statistics.operations.timeline, operation.first_hit);
  }
}

CoveredOfTotal measure_of(const SeenStatistics& statistics) { return {statistics.seen, statistics.total}; }
// Only full keywords count as covered here; partial ones add to the total alone.
CoveredOfTotal measure_of(const OutcomeStatistics& statistics) { return {statistics.full, statistics.total}; }
CoveredOfTotal measure_of(const ResponseStatistics& statistics) {
  return {statistics.seen, statistics.total};
}
CoveredOfTotal measure_of(const ResponseKeywordStatistics& statistics) {
  return {statistics.reached, statistics.total};
}

}  // namespace

// A dimension with no match leaves the default-constructed pair.
CoveredOfTotal dimension_measure(const CoverageStatistics& statistics, Dimension dimension) {
  CoveredOfTotal measure;
  for_each_dimension(
      [&](Dimension each, const auto& counts) {
        if (each == dimension) measure = measure_of(counts);
      },
      statistics);
  return measure;
}

void sort_timeline_small(std::span<TimelinePoint> points) {
  for (std::size_t i = 1; i < points.size(); ++i) {
    const TimelinePoint point = points[i];
    const std::int64_t key = total_order_key(point.time);
    std::size_t j = i;
    // The strict comparison keeps equal keys in input order, so the sort is stable.
    for (; j > 0 && total_order_key(points[j - 1].time) > key; --j) points[j] = points[j - 1];
    points[j] = point;
  }
}

void finalize_timeline(Timeline& timeline) {
  // Zero or one point is already sorted and folded.
  if (timeline.size() <= 1) return;
  if (timeline.size() <= kSmallTimeline) {
    sort_timeline_small(timeline);
  } else {
    std::sort(timeline.begin(), timeline.end(), [](const TimelinePoint& a, const TimelinePoint& b) {
      return total_order_key(a.time) < total_order_key(b.time);
    });
  }
  // After sorting, equal times are adjacent. Example: times 1.0, 1.0, 2.0 with count 1 each fold
  // to {1.0, 2} and {2.0, 1}.
  std::size_t write = 0;
  for (std::size_t read = 1; read < timeline.size(); ++read) {
    // Plain floating-point equality: a NaN never folds, not even into another NaN.
    if (timeline[read].time == timeline[write].time) {
      timeline[write].count = saturating_add(timeline[write].count, timeline[read].count);
    } else {
      timeline[++write] = timeline[read];
    }
  }
  // The timeline holds at least two points here, so write + 1 is the folded length.
  timeline.resize(write + 1);
}

CoverageStatistics compute_statistics(std::span<const PathItem> paths) {
  CoverageStatistics statistics;
  for (const PathItem& item : paths) {
    std::size_t position = 0;
    // next_method_operation advances position itself and yields operations in method-table order.
    while (auto entry = next_method_operation(item.methods, position))
      count_operation(*entry->second, statistics);
  }
  // Timelines are finalized only once, after every operation has added its points.
  finalize_timeline(statistics.operations.timeline);
  finalize_timeline(statistics.parameters.timeline);
  finalize_timeline(statistics.keywords.timeline);
  finalize_timeline(statistics.examples.timeline);
  finalize_timeline(statistics.responses.timeline);
  return statistics;
}

}  // namespace vt::core::reports
