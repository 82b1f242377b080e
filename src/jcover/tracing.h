// Applying a traced validation to a keyword map: every keyword the validator evaluates adds one
// to the valid, invalid or not-applicable counter of the entry at the same schema location,
// matched "enum" and "type" members are counted, and valid-only companions are credited.
//
// A location without an entry, or an "enum" match that cannot be found, means the map and the
// validator disagree about the schema; the call then stops with vt::InvariantError (counter
// updates made before stay).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "jcover/keyword_map.h"
#include "json/value.h"
#include "jsonschema/trace.h"
#include "jsonschema/validator.h"

namespace vt::jcover {

// One report of the validator, borrowed for the duration of the call.
struct TraceContext {
  const jsonschema::InstanceLocation& instance_location;
  const std::string& schema_location;
  jsonschema::TraceOutcome outcome;
};

// What one `trace_value` call applies its reports to.
struct TraceState {
  KeywordMap& map;
  const json::Value& instance;  // the value being validated
  double timestamp;             // written into `covered_at` fields
  // The map's layout is bound to the validator being traced: reports find their entries by the
  // number of their location.
  bool bound = false;
};

// Validates `instance` with `validator`, reporting every keyword to the map, then reports the
// root location ("") with the overall outcome. The map's layout is the schema's: built from the
// schema the validator was compiled from, and bound to this validator (a location the binding
// does not know is looked up by its text). The caller handles `presence_count` and
// `all_covered_at`.
void trace_value(KeywordMap& map, const json::Value& instance, const jsonschema::Validator& validator,
                 double timestamp);

// The callback body for one report, its entry found by the location's text. Locations passing
// through "$dynamicRef" or "$recursiveRef" are ignored.
void on_keyword_traced(TraceState& state, const TraceContext& context);
// The same for a report whose entry is known (KeywordLayout::kIgnored: nothing; kNone: the
// invariant stop naming the location).
void trace_entry(TraceState& state, std::uint32_t entry, const TraceContext& context);

// A TraceSink that forwards each report to `on_keyword_traced`.
class KeywordTraceSink final : public jsonschema::TraceSink {
 public:
  explicit KeywordTraceSink(TraceState& state) : state_(state) {}
  void on_keyword(const jsonschema::InstanceLocation& instance_location,
                  const jsonschema::SharedLocation& keyword_location, jsonschema::TraceOutcome outcome) override;

 private:
  TraceState& state_;
};

// After a valid "enum" (the map's `entry`): the first member equal to the value gets `valid` + 1.
// A property name is traced at its object's location, so when no member matches and that value
// is an object, nothing is counted.
void record_enum_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map, std::size_t entry,
                       const json::Value& instance);

// After a valid "type" array: for each type name of the value ("integer" and "number" for a
// 64-bit integer), the first member naming it gets `valid` + 1 and `invalid` + 1.
void record_type_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map, std::size_t entry,
                       const json::Value& instance);

}  // namespace vt::jcover
