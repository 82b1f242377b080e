// The dictionary views' C++ halves: each view's records, built over the coverage model, and their
// output form as ordered trees (objects become dicts with members in the stored order, sequences
// lists or tuples). Key orders and the keys left out come from the same emitters as the JSON
// report; the numbers stay unformatted (floats keep NaN and infinities).
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/reports/gaps.h"
#include "core/reports/report_model.h"
#include "core/reports/report_tree.h"
#include "core/reports/statistics.h"
#include "core/reports/thresholds.h"

namespace vt::core::reports {

// `statistic`: "operations" {"seen", "total", "timeline"}, "parameters" and "keywords"
// {"positive", "negative", "partial", "full", "total", "timeline"}, "examples" {"seen", "total",
// "timeline"}, "responses" {"seen", "total", "elapsed_total_seconds", "timeline"},
// "response_keywords" {"reached", "violated", "total"}; a timeline is a list of (time, count)
// tuples.
void emit_statistics(const CoverageStatistics& statistics, ReportSink& sink);
ReportValue statistics_tree(const CoverageStatistics& statistics);

// `operation_report`: the report of the operation under the exact template `path` and the method
// named `method` (any ASCII case); none for an unknown path, an unknown method name or a method
// the path lacks. The report carries `method` as given, so both texts must outlive it.
std::optional<OperationReport> find_operation_report(const CoverageModel& model, std::string_view method,
                                                     std::string_view path);
// `operation_reports`: every operation's report in model order.
std::vector<OperationReport> operation_reports(const CoverageModel& model);

ReportValue operation_report_tree(const OperationReport& report);
ReportValue operation_reports_tree(std::span<const OperationReport> reports);  // a list
ReportValue summary_tree(const ReportSummary& summary);

// `coverage_gaps`: "kind", "method", "path", then by kind "status_code", or "location" and
// "parameter", the keyword gaps also "schema_path" and "satisfiability".
void emit_gap(const CoverageGap& gap, ReportSink& sink);
ReportValue coverage_gaps_tree(std::span<const CoverageGap> gaps);  // a list

// `uncovered_keywords`: "method", "path", "location", "parameter", "schema_path", "state",
// "satisfiability".
void emit_uncovered_keyword(const UncoveredKeyword& keyword, ReportSink& sink);
ReportValue uncovered_keywords_tree(std::span<const UncoveredKeyword> keywords);  // a list

// `check_thresholds`: "dimension", "actual", "minimum".
void emit_threshold_violation(const ThresholdViolation& violation, ReportSink& sink);
ReportValue threshold_violations_tree(std::span<const ThresholdViolation> violations);  // a list

}  // namespace vt::core::reports
