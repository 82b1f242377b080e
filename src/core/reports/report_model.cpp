/*
 * Turns the coverage model into the report model: records for parameters, bodies, responses and
 * operations, each with counts and percentages, and a summary adding them up.
 * OperationReportIterator walks paths and their methods and builds one OperationReport per call to
 * next. build_report_model drains it, adds each operation's counts into the summary and stamps the
 * generation time. Counts changed through add_counts keep their percent current; records counted
 * directly call update_percent once they are done.
 */
#include "core/reports/report_model.h"

#include <algorithm>
#include <string>

#include "core/reports/counting.h"
#include "http/methods.h"

namespace vt::core::reports {

namespace {

// Examples are tallied across all parameters of one operation, not per parameter.
struct ExampleTally {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
};

// A parameter report together with the example entries of its map, which count towards the
// operation but are not part of the parameter's own record.
ParameterReport build_parameter(const Parameter& parameter, ExampleTally& examples) {
  ParameterReport report;
  report.location = parameter.location;
  report.name = parameter.name;
  report.hits = parameter.keywords.presence_count;
  PartialCounts& counts = report.coverage;
  // Alternatives and schema nodes are skipped; examples go to the tally; untraceable entries are
  // listed as unsupported without entering any count; only keywords are counted.
  for (const auto& [pointer, entry] : parameter.keywords) {
    switch (entry.kind) {
      case jcover::EntryKind::alternative:
      case jcover::EntryKind::schema_node:
        continue;
      case jcover::EntryKind::example:
        ++examples.total;
        if (entry.valid > 0) ++examples.covered;
        continue;
      case jcover::EntryKind::keyword:
        break;
      default: {  // untraceable, and any later kind
        KeywordReport keyword;
        keyword.schema_path = pointer;
        keyword.state = KeywordState::unsupported;
        // Polarity 0 is reported as an invalid pattern, any other polarity as an untraceable media
        // type.
        keyword.reason = entry.polarity == 0 ? jcover::UntraceableReason::invalid_pattern
                                             : jcover::UntraceableReason::untraceable_media_type;
        report.keywords.push_back(keyword);
        continue;
      }
    }
    if (!is_counted_keyword(pointer, entry)) continue;
    ++counts.total;
    // Full keywords are counted and not listed; partial ones are listed with their counts; missed
    // ones are listed bare. With one of each: covered 1, partial 1, total 3, percent 33.3.
    switch (keyword_state(entry)) {
      case KeywordState::full:
        ++counts.covered;
        break;
      case KeywordState::partial:
        ++counts.partial;
        report.keywords.push_back(
            KeywordReport{pointer, KeywordState::partial, entry.valid, entry.invalid, {}});
        break;
      default:
        report.keywords.push_back(KeywordReport{pointer, KeywordState::miss, {}, {}, {}});
        break;
    }
  }
  // The listing follows schema-path order whatever order the keyword map yields.
  std::sort(report.keywords.begin(), report.keywords.end(),
            [](const KeywordReport& a, const KeywordReport& b) { return a.schema_path < b.schema_path; });
  update_percent(counts);
  return report;
}

// The total is multiplied by 1000 to give milliseconds: 0.5 over 4 calls is 0.125, that is 125 ms.
// A count of 0 gives nothing instead of dividing by zero.
std::optional<float> average_elapsed_ms(float total_elapsed, std::uint32_t count) {
  if (count == 0) return std::nullopt;
  // Single precision throughout, as the elapsed times are recorded.
  const float average = total_elapsed / static_cast<float>(count);
  return average * 1000.0f;
}

// Each body's counts are also added into `keywords`, the operation's response-keyword dimension.
ResponseReport build_response(std::string status, const ResponseEntry& entry, ReachedCounts& keywords) {
  ResponseReport report;
  report.status = std::move(status);
  report.hits = entry.count;
  report.avg_elapsed_ms = average_elapsed_ms(entry.total_elapsed, entry.count);
  report.bodies.reserve(entry.bodies.size());
  for (const ContentCoverage& content : entry.bodies) {
    report.bodies.push_back(build_body_report(content));
    add_counts(keywords, report.bodies.back().coverage);
  }
  return report;
}

}  // namespace

// 1 of 3 gives 33.33...; a total of 0 gives no percent.
std::optional<double> percent_of(std::uint64_t part, std::uint64_t total) {
  if (total == 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(total) * 100.0;
}

void update_percent(CoveredCounts& counts) { counts.percent = percent_of(counts.covered, counts.total); }
void update_percent(PartialCounts& counts) { counts.percent = percent_of(counts.covered, counts.total); }
void update_percent(ReachedCounts& counts) { counts.percent = percent_of(counts.reached, counts.total); }

// Recomputing the percent after each addition keeps running totals such as the summary ready to
// use.
void add_counts(CoveredCounts& into, const CoveredCounts& counts) {
  into.covered += counts.covered;
  into.total += counts.total;
  update_percent(into);
}

void add_counts(PartialCounts& into, const PartialCounts& counts) {
  into.covered += counts.covered;
  into.partial += counts.partial;
  into.total += counts.total;
  update_percent(into);
}

void add_counts(ReachedCounts& into, const ReachedCounts& counts) {
  into.reached += counts.reached;
  into.violated += counts.violated;
  into.total += counts.total;
  update_percent(into);
}

std::string_view keyword_state_word(KeywordState state) {
  switch (state) {
    case KeywordState::full:
      return "full";
    case KeywordState::partial:
      return "partial";
    case KeywordState::miss:
      return "miss";
    case KeywordState::unsupported:
      return "unsupported";
  }
  // Reached only for a value outside the enumerators.
  return "miss";
}

std::string_view response_keyword_state_word(ResponseKeywordState state) {
  switch (state) {
    case ResponseKeywordState::not_reached:
      return "not_reached";
    case ResponseKeywordState::conforming:
      return "conforming";
    case ResponseKeywordState::violating:
      return "violating";
    case ResponseKeywordState::mixed:
      return "mixed";
  }
  return "not_reached";
}

KeywordState keyword_state(const jcover::KeywordEntry& entry) {
  // Never reached in either direction is a miss; otherwise is_full decides between full and
  // partial.
  if (entry.valid == 0 && entry.invalid == 0) return KeywordState::miss;
  return is_full(entry) ? KeywordState::full : KeywordState::partial;
}

ParameterReport build_parameter_report(const Parameter& parameter) {
  ExampleTally examples;
  // The example tally is dropped, as a lone parameter record does not hold it.
  return build_parameter(parameter, examples);
}

BodyReport build_body_report(const ContentCoverage& content) {
  BodyReport report;
  report.media_type = content.media_type;
  report.hits = content.hits;
  ReachedCounts& counts = report.coverage;
  for (const auto& [pointer, entry] : content.keywords) {
    // Every counted keyword adds to the total; one seen at all is reached; one with any invalid
    // hit is violated and listed, as mixed when it also had valid hits (valid 2, invalid 1) and as
    // violating when it had none.
    if (!is_counted_keyword_below_root(pointer, entry)) continue;
    ++counts.total;
    if (entry.valid == 0 && entry.invalid == 0) continue;
    ++counts.reached;
    if (entry.invalid == 0) continue;  // conforming: reached, not listed
    ++counts.violated;
    const auto state = entry.valid > 0 ? ResponseKeywordState::mixed : ResponseKeywordState::violating;
    report.keywords.push_back(ResponseKeywordReport{pointer, state, entry.valid, entry.invalid});
  }
  std::sort(report.keywords.begin(), report.keywords.end(),
            [](const ResponseKeywordReport& a, const ResponseKeywordReport& b) {
              return a.schema_path < b.schema_path;
            });
  update_percent(counts);
  return report;
}

OperationReport build_operation_report(std::string_view method, std::string_view path,
                                       const Operation& operation,
                                       std::optional<UnroutableReason> unroutable) {
  OperationReport report;
  report.method = method;
  report.path = path;
  if (operation.operation_id) report.operation_id = *operation.operation_id;
  report.hits = operation.hits;

  // A shadowed operation is warned about only while it has no hits.
  if (operation.shadowed_by && operation.hits == 0)
    report.warnings.emplace_back(ShadowedWarning{*operation.shadowed_by});
  if (unroutable) report.warnings.emplace_back(UnroutableWarning{*unroutable});

  OperationCoverage& coverage = report.coverage;
  ExampleTally examples;
  report.parameters.reserve(operation.parameters.size());
  for (const Parameter& parameter : operation.parameters) {
    ParameterReport parameter_report = build_parameter(parameter, examples);
    const PartialCounts& own = parameter_report.coverage;
    ++coverage.parameters.total;
    // A seen parameter is covered when all its counted keywords are full, which includes one with
    // none; otherwise it is partial. An unseen parameter adds to the total only.
    if (parameter_report.hits > 0) {
      if (own.covered == own.total) {
        ++coverage.parameters.covered;
      } else {
        ++coverage.parameters.partial;
      }
    }
    // The keyword dimension sums the parameters' own counts; examples are kept apart from it.
    coverage.keywords.covered += own.covered;
    coverage.keywords.partial += own.partial;
    coverage.keywords.total += own.total;
    report.parameters.push_back(std::move(parameter_report));
  }
  coverage.examples.covered = examples.covered;
  coverage.examples.total = examples.total;

  const ResponseCoverage& responses = operation.response_coverage;
  report.responses.reserve(responses.responses.size() + (responses.has_default ? 1 : 0));
  for (const ResponseEntry& entry : responses.responses) {
    report.responses.push_back(
        build_response(status_pattern_text(entry.pattern), entry, coverage.response_keywords));
  }
  if (responses.has_default) {
    report.responses.push_back(
        build_response("default", responses.default_response, coverage.response_keywords));
  }
  // The total counts the documented responses plus the default; a response is covered once it has
  // a hit.
  coverage.responses.total = report.responses.size();
  for (const ResponseReport& response : report.responses) {
    if (response.hits > 0) ++coverage.responses.covered;
  }

  report.unexpected_responses.reserve(responses.unexpected_responses.size());
  // Unexpected responses carry the status as decimal text and no bodies, and enter no dimension.
  for (const UnexpectedResponse& unexpected : responses.unexpected_responses) {
    ResponseReport response;
    response.status = std::to_string(unexpected.status);
    response.hits = unexpected.count;
    response.avg_elapsed_ms = average_elapsed_ms(unexpected.total_elapsed, unexpected.count);
    report.unexpected_responses.push_back(std::move(response));
  }

  report.errors.assign(operation.errors.begin(), operation.errors.end());
  // Sorted so the list does not depend on the order in which errors were recorded.
  std::sort(report.errors.begin(), report.errors.end());

  // Counts set directly above have no percent yet, so every dimension is brought up to date here.
  for_each_dimension([](Dimension, auto& counts) { update_percent(counts); }, coverage);
  return report;
}

std::optional<UnroutableReason> unroutable_reason(const CoverageModel& model, std::string_view path) {
  // An empty table returns early without building a string key for the lookup.
  if (model.unroutable.empty()) return std::nullopt;
  auto found = model.unroutable.find(std::string(path));
  if (found == model.unroutable.end()) return std::nullopt;
  return found->second;
}

std::optional<OperationReport> OperationReportIterator::next() {
  // The unroutable reason is looked up once, on entering a path, and reused for each of its
  // methods; when no operation is left for the path, the position and lookup are reset for the
  // next one. Exhausted paths give nothing.
  while (path_index_ < model_.paths.size()) {
    const PathItem& item = model_.paths[path_index_];
    if (!entered_) {
      unroutable_ = unroutable_reason(model_, item.path);
      entered_ = true;
    }
    if (auto entry = next_method_operation(item.methods, method_position_)) {
      return build_operation_report(http::method_name(entry->first), item.path, *entry->second, unroutable_);
    }
    ++path_index_;
    method_position_ = 0;
    entered_ = false;
  }
  return std::nullopt;
}

CoverageReport build_report_model(const CoverageModel& model, WallTime now) {
  CoverageReport report;
  ReportSummary& summary = report.summary;
  OperationReportIterator operations(model);
  while (auto operation = operations.next()) {
    // An operation counts as covered once it has a hit; every other dimension is added from the
    // operation's own coverage.
    ++summary.operations.total;
    if (operation->hits > 0) ++summary.operations.covered;
    const OperationCoverage& coverage = operation->coverage;
    for_each_dimension([](Dimension, auto& into, const auto& counts) { add_counts(into, counts); }, summary,
                       coverage);
    // Operations keep the iterator's order: paths in model order, then methods as
    // next_method_operation yields them.
    report.operations.push_back(std::move(*operation));
  }
  update_percent(summary.operations);  // the others are kept current by add_counts
  report.generated_at = format_generated_at(now);
  if (model.location) report.schema_location = *model.location;
  return report;
}

CoverageReport build_report_model(const CoverageModel& model) {
  // Uses the real clock; callers needing a fixed time pass a WallTime to the other overload.
  return build_report_model(model, wall_clock_now());
}

}  // namespace vt::core::reports
