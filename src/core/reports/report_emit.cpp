/*
 * Writes the report model into a ReportSink as nested objects and lists, one member at a time.
 * emit_coverage_report leads to emit_summary and emit_operation_reports; each operation then
 * writes its warnings, dimension counts, parameters with their keywords, and responses with their
 * bodies and keywords. Each begin_object is given the largest number of members its record can
 * have, and optional members are then skipped. An empty list is left out together with its key,
 * except "errors", which is always written.
 */
#include "core/reports/report_emit.h"

#include "core/parameter.h"
#include "core/registration_types.h"
#include "jcover/keyword_entries.h"

namespace vt::core::reports {

namespace {

// A total of 0 leaves no percent, and the member is then written as null rather than left out.
void emit_percent(const std::optional<double>& percent, ReportSink& sink) {
  sink.key("percent");
  if (percent) {
    sink.double_value(*percent);
  } else {
    sink.null_value();
  }
}

// The emit_counts overload is chosen by the type of `counts`, so one template serves every
// dimension.
template <typename Counts>
void emit_counts_member(std::string_view key, const Counts& counts, ReportSink& sink) {
  sink.key(key);
  emit_counts(counts, sink);
}

// The counts of every dimension the record holds, keyed by the dimension's word.
template <typename Record>
void emit_dimensions(const Record& record, ReportSink& sink) {
  // for_each_dimension calls the generic lambda with each dimension and that dimension's own
  // counts type, keyed by dimension_word.
  for_each_dimension([&](Dimension dimension,
                         const auto& counts) { emit_counts_member(dimension_word(dimension), counts, sink); },
                     record);
}

// Any warning that is not a ShadowedWarning is read as an UnroutableWarning.
void emit_warning(const OperationWarning& warning, ReportSink& sink) {
  sink.begin_object(2);
  if (const auto* shadowed = std::get_if<ShadowedWarning>(&warning)) {
    emit_string("type", "shadowed", sink);
    emit_string("by", shadowed->by, sink);
  } else {
    emit_string("type", "unroutable", sink);
    emit_string("reason", unroutable_reason_word(std::get<UnroutableWarning>(warning).reason), sink);
  }
  sink.end_object();
}

void emit_keyword(const KeywordReport& keyword, ReportSink& sink) {
  sink.begin_object(4);
  emit_string("schema_path", keyword.schema_path, sink);
  emit_string("state", keyword_state_word(keyword.state), sink);
  // valid and invalid are set for partial keywords and reason for unsupported ones, so a keyword
  // carries at most four members.
  if (keyword.valid) emit_uint("valid", *keyword.valid, sink);
  if (keyword.invalid) emit_uint("invalid", *keyword.invalid, sink);
  if (keyword.reason) emit_string("reason", jcover::untraceable_reason_word(*keyword.reason), sink);
  sink.end_object();
}

void emit_parameter(const ParameterReport& parameter, ReportSink& sink) {
  sink.begin_object(5);
  emit_string("location", parameter_location_word(parameter.location), sink);
  // The same text field is written under "media_type" or "name", depending on is_media_type().
  emit_string(parameter.is_media_type() ? "media_type" : "name", parameter.name, sink);
  emit_uint("hits", parameter.hits, sink);
  emit_counts_member("coverage", parameter.coverage, sink);
  if (!parameter.keywords.empty()) {
    sink.key("keywords");
    sink.begin_sequence(SequenceKind::list, parameter.keywords.size());
    for (const KeywordReport& keyword : parameter.keywords) emit_keyword(keyword, sink);
    sink.end_sequence();
  }
  sink.end_object();
}

void emit_body(const BodyReport& body, ReportSink& sink) {
  sink.begin_object(4);
  emit_string("media_type", body.media_type, sink);
  emit_uint("hits", body.hits, sink);
  emit_counts_member("coverage", body.coverage, sink);
  if (!body.keywords.empty()) {
    sink.key("keywords");
    sink.begin_sequence(SequenceKind::list, body.keywords.size());
    for (const ResponseKeywordReport& keyword : body.keywords) {
      sink.begin_object(4);
      emit_string("schema_path", keyword.schema_path, sink);
      emit_string("state", response_keyword_state_word(keyword.state), sink);
      // Unlike parameter keywords, response keywords always carry both counts.
      emit_uint("valid", keyword.valid, sink);
      emit_uint("invalid", keyword.invalid, sink);
      sink.end_object();
    }
    sink.end_sequence();
  }
  sink.end_object();
}

void emit_response(const ResponseReport& response, ReportSink& sink) {
  sink.begin_object(4);
  emit_string("status", response.status, sink);
  emit_uint("hits", response.hits, sink);
  // Absent when the response was never hit, as average_elapsed_ms gives nothing for a count of 0.
  if (response.avg_elapsed_ms) {
    sink.key("avg_elapsed_ms");
    sink.float_value(*response.avg_elapsed_ms);
  }
  if (!response.bodies.empty()) {
    sink.key("bodies");
    sink.begin_sequence(SequenceKind::list, response.bodies.size());
    for (const BodyReport& body : response.bodies) emit_body(body, sink);
    sink.end_sequence();
  }
  sink.end_object();
}

// Serves both the documented and the unexpected responses; nothing at all is written for an empty
// list.
void emit_responses(std::string_view key, const std::vector<ResponseReport>& responses, ReportSink& sink) {
  if (responses.empty()) return;
  sink.key(key);
  sink.begin_sequence(SequenceKind::list, responses.size());
  for (const ResponseReport& response : responses) emit_response(response, sink);
  sink.end_sequence();
}

}  // namespace

void emit_string(std::string_view key, std::string_view value, ReportSink& sink) {
  sink.key(key);
  sink.string_value(value);
}

void emit_uint(std::string_view key, std::uint64_t value, ReportSink& sink) {
  sink.key(key);
  sink.uint_value(value);
}

void emit_counts(const CoveredCounts& counts, ReportSink& sink) {
  sink.begin_object(3);
  emit_uint("covered", counts.covered, sink);
  emit_uint("total", counts.total, sink);
  emit_percent(counts.percent, sink);
  sink.end_object();
}

void emit_counts(const PartialCounts& counts, ReportSink& sink) {
  sink.begin_object(4);
  emit_uint("covered", counts.covered, sink);
  emit_uint("partial", counts.partial, sink);
  emit_uint("total", counts.total, sink);
  emit_percent(counts.percent, sink);
  sink.end_object();
}

void emit_counts(const ReachedCounts& counts, ReportSink& sink) {
  sink.begin_object(4);
  emit_uint("reached", counts.reached, sink);
  emit_uint("violated", counts.violated, sink);
  emit_uint("total", counts.total, sink);
  emit_percent(counts.percent, sink);
  sink.end_object();
}

void emit_summary(const ReportSummary& summary, ReportSink& sink) {
  // The summary holds one member for every dimension, operations included.
  sink.begin_object(kDimensions.size());
  emit_dimensions(summary, sink);
  sink.end_object();
}

void emit_operation_report(const OperationReport& report, ReportSink& sink) {
  sink.begin_object(10);
  emit_string("method", report.method, sink);
  emit_string("path", report.path, sink);
  if (report.operation_id) emit_string("operation_id", *report.operation_id, sink);
  emit_uint("hits", report.hits, sink);
  if (!report.warnings.empty()) {
    sink.key("warnings");
    sink.begin_sequence(SequenceKind::list, report.warnings.size());
    for (const OperationWarning& warning : report.warnings) emit_warning(warning, sink);
    sink.end_sequence();
  }

  const OperationCoverage& coverage = report.coverage;
  sink.key("coverage");
  sink.begin_object(kDimensions.size() - 1);  // all but operations
  emit_dimensions(coverage, sink);
  sink.end_object();

  if (!report.parameters.empty()) {
    sink.key("parameters");
    sink.begin_sequence(SequenceKind::list, report.parameters.size());
    for (const ParameterReport& parameter : report.parameters) emit_parameter(parameter, sink);
    sink.end_sequence();
  }
  emit_responses("responses", report.responses, sink);
  emit_responses("unexpected_responses", report.unexpected_responses, sink);

  // Written even when empty, unlike the other lists.
  sink.key("errors");
  sink.begin_sequence(SequenceKind::list, report.errors.size());
  for (std::string_view error : report.errors) sink.string_value(error);
  sink.end_sequence();
  sink.end_object();
}

void emit_operation_reports(std::span<const OperationReport> reports, ReportSink& sink) {
  sink.begin_sequence(SequenceKind::list, reports.size());
  for (const OperationReport& report : reports) emit_operation_report(report, sink);
  sink.end_sequence();
}

void emit_coverage_report(const CoverageReport& report, ReportSink& sink) {
  sink.begin_object(7);
  emit_string("$schema", report.schema, sink);
  emit_string("version", report.version, sink);
  emit_string("veldmark_version", report.veldmark_version, sink);
  // Left out when the model has no location.
  if (report.schema_location) emit_string("schema_location", *report.schema_location, sink);
  emit_string("generated_at", report.generated_at, sink);
  sink.key("summary");
  emit_summary(report.summary, sink);
  sink.key("operations");
  emit_operation_reports(report.operations, sink);
  sink.end_object();
}

}  // namespace vt::core::reports
