/*
 * Renders report records through a ReportSink. Each emit_* function writes one record as an object
 * with a declared member count and a fixed key order. Each *_tree function runs the same emitter
 * into a TreeBuilder and takes the finished ReportValue, so dictionary views and the JSON report
 * share one layout. The finders build the records from a CoverageModel, and the tree functions
 * then render them. Every begin_object or begin_sequence here is closed by its matching end before
 * the function returns.
 */
#include "core/reports/views.h"

#include "core/reports/report_emit.h"
#include "http/methods.h"

namespace vt::core::reports {

namespace {

// The list length comes from timeline.size() up front, and each point becomes a two-element tuple
// of time, then count.
void emit_timeline(const Timeline& timeline, ReportSink& sink) {
  sink.key("timeline");
  sink.begin_sequence(SequenceKind::list, timeline.size());
  for (const TimelinePoint& point : timeline) {
    sink.begin_sequence(SequenceKind::tuple, 2);
    sink.double_value(point.time);
    sink.uint_value(point.count);
    sink.end_sequence();
  }
  sink.end_sequence();
}

// The statistics of one dimension, by their kind.
void emit_dimension_statistics(const SeenStatistics& statistics, ReportSink& sink) {
  // The count given to begin_object matches the members written: emit_timeline adds the third key.
  sink.begin_object(3);
  emit_uint("seen", statistics.seen, sink);
  emit_uint("total", statistics.total, sink);
  emit_timeline(statistics.timeline, sink);
  sink.end_object();
}

void emit_dimension_statistics(const OutcomeStatistics& statistics, ReportSink& sink) {
  sink.begin_object(6);
  emit_uint("positive", statistics.positive, sink);
  emit_uint("negative", statistics.negative, sink);
  emit_uint("partial", statistics.partial, sink);
  emit_uint("full", statistics.full, sink);
  emit_uint("total", statistics.total, sink);
  emit_timeline(statistics.timeline, sink);
  sink.end_object();
}

// The elapsed total goes out through float_value, while timeline times go through double_value.
void emit_dimension_statistics(const ResponseStatistics& statistics, ReportSink& sink) {
  sink.begin_object(4);
  emit_uint("seen", statistics.seen, sink);
  emit_uint("total", statistics.total, sink);
  sink.key("elapsed_total_seconds");
  sink.float_value(statistics.elapsed_total_seconds);
  emit_timeline(statistics.timeline, sink);
  sink.end_object();
}

// Response keyword statistics carry no timeline, so the object has three members.
void emit_dimension_statistics(const ResponseKeywordStatistics& statistics, ReportSink& sink) {
  sink.begin_object(3);
  emit_uint("reached", statistics.reached, sink);
  emit_uint("violated", statistics.violated, sink);
  emit_uint("total", statistics.total, sink);
  sink.end_object();
}

// Renders a span as one list, calling `emit` once per record in span order; an empty span gives an
// empty list.
template <typename Record, typename Emit>
ReportValue list_tree(std::span<const Record> records, Emit emit) {
  // Record is deduced from the span's element type, and `emit` may be a plain function such as
  // emit_gap.
  TreeBuilder builder;
  builder.begin_sequence(SequenceKind::list, records.size());
  for (const Record& record : records) emit(record, builder);
  builder.end_sequence();
  return builder.take();
}

}  // namespace

void emit_statistics(const CoverageStatistics& statistics, ReportSink& sink) {
  // One key per dimension, so the object's size is kDimensions.size().
  sink.begin_object(kDimensions.size());
  for_each_dimension(
      [&](Dimension dimension, const auto& counts) {
        sink.key(dimension_word(dimension));
        // `counts` has a different type for each dimension, so this call picks the matching
        // emit_dimension_statistics overload at compile time.
        emit_dimension_statistics(counts, sink);
      },
      statistics);
  sink.end_object();
}

ReportValue statistics_tree(const CoverageStatistics& statistics) {
  TreeBuilder builder;
  emit_statistics(statistics, builder);
  return builder.take();
}

std::optional<OperationReport> find_operation_report(const CoverageModel& model, std::string_view method,
                                                     std::string_view path) {
  // Each lookup step that fails returns none: a path not in the model, a method name that does not
  // parse, or a path with no operation for that method.
  const PathItem* item = model.find_path(path);
  if (item == nullptr) return std::nullopt;
  const http::Method code = http::parse_method_name(method);
  if (code == http::Method::none) return std::nullopt;
  const Operation* operation = operation_for_method(item->methods, code);
  if (operation == nullptr) return std::nullopt;
  // The report also gets the path's unroutable_reason, which is computed from the model.
  return build_operation_report(method, path, *operation, unroutable_reason(model, path));
}

std::vector<OperationReport> operation_reports(const CoverageModel& model) {
  std::vector<OperationReport> reports;
  OperationReportIterator iterator(model);
  while (auto report = iterator.next()) reports.push_back(std::move(*report));
  return reports;
}

ReportValue operation_report_tree(const OperationReport& report) {
  TreeBuilder builder;
  emit_operation_report(report, builder);
  return builder.take();
}

ReportValue operation_reports_tree(std::span<const OperationReport> reports) {
  TreeBuilder builder;
  emit_operation_reports(reports, builder);
  return builder.take();
}

ReportValue summary_tree(const ReportSummary& summary) {
  TreeBuilder builder;
  emit_summary(summary, builder);
  return builder.take();
}

void emit_gap(const CoverageGap& gap, ReportSink& sink) {
  sink.begin_object(7);
  // The three keys common to every kind come first; the switch then adds only the keys that belong
  // to the gap's kind.
  emit_string("kind", gap_kind_word(gap.kind), sink);
  emit_string("method", http::method_name(gap.method), sink);
  emit_string("path", gap.path, sink);
  // Fields that do not belong to the kind are left out entirely rather than written empty.
  switch (gap.kind) {
    case GapKind::operation_unseen:
      break;
    case GapKind::response_uncovered:
      emit_string("status_code", gap.status, sink);
      break;
    case GapKind::parameter_uncovered:
    case GapKind::example_unseen:
      emit_string("location", parameter_location_word(gap.location), sink);
      emit_string("parameter", gap.parameter, sink);
      break;
    case GapKind::keyword_miss:
    case GapKind::keyword_needs_valid:
    case GapKind::keyword_needs_invalid:
      emit_string("location", parameter_location_word(gap.location), sink);
      emit_string("parameter", gap.parameter, sink);
      emit_string("schema_path", gap.schema_path, sink);
      emit_string("satisfiability", satisfiability_word(gap.satisfiability), sink);
      break;
  }
  sink.end_object();
}

// list_tree deduces CoverageGap from the span and calls emit_gap once per gap.
ReportValue coverage_gaps_tree(std::span<const CoverageGap> gaps) { return list_tree(gaps, emit_gap); }

void emit_uncovered_keyword(const UncoveredKeyword& keyword, ReportSink& sink) {
  // Unlike emit_gap, every member is written for each keyword, so the seven declared members
  // always appear.
  sink.begin_object(7);
  emit_string("method", http::method_name(keyword.method), sink);
  emit_string("path", keyword.path, sink);
  emit_string("location", parameter_location_word(keyword.location), sink);
  emit_string("parameter", keyword.parameter, sink);
  emit_string("schema_path", keyword.schema_path, sink);
  emit_string("state", uncovered_state_word(keyword.state), sink);
  emit_string("satisfiability", satisfiability_word(keyword.satisfiability), sink);
  sink.end_object();
}

ReportValue uncovered_keywords_tree(std::span<const UncoveredKeyword> keywords) {
  return list_tree(keywords, emit_uncovered_keyword);
}

void emit_threshold_violation(const ThresholdViolation& violation, ReportSink& sink) {
  sink.begin_object(3);
  emit_string("dimension", dimension_word(violation.dimension), sink);
  sink.key("actual");
  // The percentages are written as plain doubles, so a value like 37.5 reaches the output
  // unrounded.
  sink.double_value(violation.actual);
  sink.key("minimum");
  sink.double_value(violation.minimum);
  sink.end_object();
}

ReportValue threshold_violations_tree(std::span<const ThresholdViolation> violations) {
  return list_tree(violations, emit_threshold_violation);
}

}  // namespace vt::core::reports
