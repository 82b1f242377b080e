// The report model: a structured account of the coverage model, rebuilt on every call and never
// stored. Texts are borrowed from the coverage model (string_view), except the status texts and
// the generation time, so a report must not outlive the model it was built from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/model.h"
#include "core/operation.h"
#include "core/parameter.h"
#include "core/registration_types.h"
#include "core/reports/dimensions.h"
#include "core/reports/report_clock.h"
#include "jcover/keyword_entries.h"

namespace vt::core::reports {

inline constexpr std::string_view kReportSchemaUrl = "https://veldmark.dev/schemas/coverage-report.v1.json";
inline constexpr std::string_view kReportFormatVersion = "1.0";
inline constexpr std::string_view kVeldmarkVersion = "0.23.4";

// (part / total) * 100, dividing first; absent when total is 0.
std::optional<double> percent_of(std::uint64_t part, std::uint64_t total);

struct CoveredCounts {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
  std::optional<double> percent;
};

struct PartialCounts {
  std::uint64_t covered = 0;
  std::uint64_t partial = 0;
  std::uint64_t total = 0;
  std::optional<double> percent;
};

struct ReachedCounts {
  std::uint64_t reached = 0;
  std::uint64_t violated = 0;
  std::uint64_t total = 0;
  std::optional<double> percent;
};

// Set `percent` from the counters.
void update_percent(CoveredCounts& counts);
void update_percent(PartialCounts& counts);
void update_percent(ReachedCounts& counts);

// Field-by-field sums; the percent of the result is recomputed, never averaged.
void add_counts(CoveredCounts& into, const CoveredCounts& counts);
void add_counts(PartialCounts& into, const PartialCounts& counts);
void add_counts(ReachedCounts& into, const ReachedCounts& counts);

enum class KeywordState : std::uint8_t { full = 0, partial = 1, miss = 2, unsupported = 3 };
// "full", "partial", "miss", "unsupported".
std::string_view keyword_state_word(KeywordState state);

// The state of a keyword entry by its counters and polarity (valid-only keywords are full once
// valid, invalid-only ones once invalid).
KeywordState keyword_state(const jcover::KeywordEntry& entry);

struct KeywordReport {
  std::string_view schema_path;
  KeywordState state = KeywordState::miss;
  std::optional<std::uint64_t> valid;               // partial entries only
  std::optional<std::uint64_t> invalid;             // partial entries only
  std::optional<jcover::UntraceableReason> reason;  // unsupported entries only
};

struct ParameterReport {
  ParameterLocation location = ParameterLocation::query;
  std::string_view name;  // a request body's media type
  std::uint64_t hits = 0;
  PartialCounts coverage;
  std::vector<KeywordReport> keywords;  // sorted by schema_path

  // A request body is reported under "media_type" instead of "name".
  bool is_media_type() const { return location == ParameterLocation::body; }
};

enum class ResponseKeywordState : std::uint8_t { not_reached = 0, conforming = 1, violating = 2, mixed = 3 };
// "not_reached", "conforming", "violating", "mixed".
std::string_view response_keyword_state_word(ResponseKeywordState state);

struct ResponseKeywordReport {
  std::string_view schema_path;
  ResponseKeywordState state = ResponseKeywordState::not_reached;
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
};

struct BodyReport {
  std::string_view media_type;
  std::uint64_t hits = 0;
  ReachedCounts coverage;
  std::vector<ResponseKeywordReport> keywords;  // sorted by schema_path
};

struct ResponseReport {
  std::string status;  // "200", "2XX", "default", or an undocumented code such as "418"
  std::uint64_t hits = 0;
  std::optional<float> avg_elapsed_ms;  // absent when never seen
  std::vector<BodyReport> bodies;
};

struct ShadowedWarning {
  std::string_view by;
};
struct UnroutableWarning {
  UnroutableReason reason = UnroutableReason::invalid_param;
};
using OperationWarning = std::variant<ShadowedWarning, UnroutableWarning>;

// Members named after the dimensions (for_each_dimension).
struct OperationCoverage {
  PartialCounts parameters;
  PartialCounts keywords;
  CoveredCounts examples;
  CoveredCounts responses;
  ReachedCounts response_keywords;
};

struct OperationReport {
  std::string_view method;  // upper-case name, or the caller's text for a single-operation lookup
  std::string_view path;
  std::optional<std::string_view> operation_id;
  std::uint64_t hits = 0;
  std::vector<OperationWarning> warnings;  // shadowed first, then unroutable
  OperationCoverage coverage;
  std::vector<ParameterReport> parameters;
  std::vector<ResponseReport> responses;  // documented ones, then the default response
  std::vector<ResponseReport> unexpected_responses;
  std::vector<std::string_view> errors;  // sorted
};

// Members named after the dimensions (for_each_dimension).
struct ReportSummary {
  CoveredCounts operations;
  PartialCounts parameters;
  PartialCounts keywords;
  CoveredCounts examples;
  CoveredCounts responses;
  ReachedCounts response_keywords;
};

struct CoverageReport {
  std::string_view schema = kReportSchemaUrl;
  std::string_view version = kReportFormatVersion;
  std::string_view veldmark_version = kVeldmarkVersion;
  std::optional<std::string_view> schema_location;
  std::string generated_at;
  ReportSummary summary;
  std::vector<OperationReport> operations;
};

ParameterReport build_parameter_report(const Parameter& parameter);
BodyReport build_body_report(const ContentCoverage& content);

OperationReport build_operation_report(std::string_view method, std::string_view path,
                                       const Operation& operation,
                                       std::optional<UnroutableReason> unroutable);

// The reason the model's unroutable map holds for a template; none for a routable path.
std::optional<UnroutableReason> unroutable_reason(const CoverageModel& model, std::string_view path);

// Every operation in path-table order and, within a path item, in method-table order. A broken
// method table stops the call with the table's invariant message.
CoverageReport build_report_model(const CoverageModel& model, WallTime now);
CoverageReport build_report_model(const CoverageModel& model);

// The operation reports of `build_report_model`, one at a time and in the same order.
class OperationReportIterator {
 public:
  explicit OperationReportIterator(const CoverageModel& model) : model_(model) {}
  std::optional<OperationReport> next();

 private:
  const CoverageModel& model_;
  std::size_t path_index_ = 0;
  std::size_t method_position_ = 0;
  bool entered_ = false;  // whether the current path item's unroutable reason is looked up
  std::optional<UnroutableReason> unroutable_;
};

inline std::optional<OperationReport> next_operation_report(OperationReportIterator& iterator) {
  return iterator.next();
}

}  // namespace vt::core::reports
