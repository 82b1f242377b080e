// The output form of the report model: every record's keys, their order and the conditions under
// which a key is left out, written once here for the JSON text and the Python dictionaries alike.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/reports/report_model.h"
#include "core/reports/report_tree.h"

namespace vt::core::reports {

// One member: `key`, then the value.
void emit_string(std::string_view key, std::string_view value, ReportSink& sink);
void emit_uint(std::string_view key, std::uint64_t value, ReportSink& sink);

// "covered", "total", "percent" (null without a total).
void emit_counts(const CoveredCounts& counts, ReportSink& sink);
// "covered", "partial", "total", "percent".
void emit_counts(const PartialCounts& counts, ReportSink& sink);
// "reached", "violated", "total", "percent".
void emit_counts(const ReachedCounts& counts, ReportSink& sink);

void emit_summary(const ReportSummary& summary, ReportSink& sink);
void emit_operation_report(const OperationReport& report, ReportSink& sink);
void emit_operation_reports(std::span<const OperationReport> reports, ReportSink& sink);
// The whole report: "$schema", "version", "veldmark_version", "schema_location" (only with a
// location), "generated_at", "summary", "operations".
void emit_coverage_report(const CoverageReport& report, ReportSink& sink);

}  // namespace vt::core::reports
