// The common ending of every parameter and body tracer: trace each decoded value against the
// record's schema, then count the record present once for the interaction, noting when its
// keyword coverage became complete.
#pragma once

#include "core/parameter.h"
#include "core/trace/typed_values.h"
#include "json/value.h"

namespace vt::core {

class RecordTrace {
 public:
  // Notes whether the record was fully covered before anything is traced.
  RecordTrace(Parameter& record, double timestamp);

  // Every value is traced, so one interaction can add several outcomes to one keyword. A record
  // without a validator traces nothing.
  void trace(const json::Value& value);
  void trace(const TypedCandidates& candidates);

  // Once per interaction: sets `all_covered_at` when the coverage completed during this trace and
  // raises the presence count by one.
  void count();

 private:
  Parameter& record_;
  double timestamp_;
  bool was_covered_;
};

}  // namespace vt::core
