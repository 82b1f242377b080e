/*
 * Traces values into one record's keyword map, then counts it present. The constructor notes prior
 * full coverage, so count stamps all_covered_at only when coverage first completes.
 */
#include "core/trace/record_trace.h"

#include "jcover/tracing.h"

namespace vt::core {

RecordTrace::RecordTrace(Parameter& record, double timestamp)
    : record_(record), timestamp_(timestamp), was_covered_(record.keywords.all_covered) {}

void RecordTrace::trace(const json::Value& value) {
  // Without a validator nothing is traced, yet count still counts.
  if (!record_.validator) return;
  jcover::trace_value(record_.keywords, value, *record_.validator, timestamp_);
}

void RecordTrace::trace(const TypedCandidates& candidates) {
  for (std::size_t i = 0; i < candidates.size(); ++i) trace(candidates[i]);
}

void RecordTrace::count() {
  jcover::KeywordMap& map = record_.keywords;
  if (!was_covered_ && map.all_covered) map.all_covered_at = timestamp_;
  ++map.presence_count;
}

}  // namespace vt::core
