// Applying a traced validation to a keyword map: every keyword the validator evaluates adds one
// to the valid, invalid or not-applicable counter of the entry at the same schema location,
// matched "enum" and "type" members are counted, and valid-only companions are credited.
//
// A location without an entry, or an "enum" match that cannot be found, means the map and the
// validator disagree about the schema; the call then stops with vt::InvariantError (counter
// updates made before stay).
#pragma once

#include <cstddef>
#include <cstdint>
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
  std::string_view schema_location;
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

// The TraceSink of `trace_value`: each report's entry is found by number when the state is bound
// and by text otherwise. A body repeats a few hundred locations over and over (each item of an
// array), while the layout and the counters span every location its schema reaches: the sink
// keeps the locations it met with their entries, and the counts of those entries, in small tables
// of the thread (one trace at a time uses them; a trace started inside another counts directly, and
// so do the first reports of every trace: a small value meets each location about once).
// An entry's counts are held beside its location, or by entry where they are read while the trace
// runs (companions, and entries with companions or members). They reach the map when a table
// needs the room, and at `flush`; what the map ends with equals counting each report as it comes.
class KeywordTraceSink final : public jsonschema::TraceSink {
 public:
  explicit KeywordTraceSink(TraceState& state);
  ~KeywordTraceSink() override;
  KeywordTraceSink(const KeywordTraceSink&) = delete;
  KeywordTraceSink& operator=(const KeywordTraceSink&) = delete;

  void on_keyword(const jsonschema::InstanceLocation& instance_location,
                  const jsonschema::SharedLocation& keyword_location,
                  jsonschema::TraceOutcome outcome) override;
  // Applies every count held back to the map.
  void flush();

  struct Scratch;
  struct Counts;
  struct Pending;
  struct Recent;

 private:
  // Any report but a repeated one counted beside its location (`on_keyword` counts those itself);
  // `met`: the location of a bound report's number when `on_keyword` found it already.
  [[gnu::noinline]] void report(const jsonschema::InstanceLocation& instance_location,
                                const jsonschema::SharedLocation& keyword_location,
                                jsonschema::TraceOutcome outcome, Recent* met);
  // The location of a bound report's number, met before in this trace or now.
  Recent& recent_of(const jsonschema::SharedLocation& location);
  // The location of a number met for the first time in this trace (or since its table was emptied).
  [[gnu::noinline]] Recent& meet(const jsonschema::SharedLocation& location);
  // The entry of a bound report's location, from the map's memo (by its number) or else from the
  // layout (then kept in the memo).
  NumberMemo::Known learn(const jsonschema::SharedLocation& location);
  // Where the held table keeps the counts of the location's entry.
  Pending& held_of(Recent& known);
  Pending& pending(std::uint32_t entry);
  std::size_t pending_index(std::uint32_t entry);
  void start_holding();
  // Adds one report to counts held back; true for a valid one.
  bool count(std::uint32_t entry, Counts& held, jsonschema::TraceOutcome outcome);
  void apply(std::uint32_t entry, Counts& held);

  TraceState& state_;
  static constexpr std::uint32_t kDirectReports = 256;  // reports counted directly before holding starts
  Scratch* scratch_ = nullptr;                          // null while counting directly
  std::uint32_t direct_ = 0;
  bool holding_ = false;  // holding started (or was refused: a trace was using the tables already)
};

// After a valid "enum" (the map's `entry`): the first member equal to the value gets `valid` + 1.
// A property name is traced at its object's location, so when no member matches and that value
// is an object, nothing is counted.
void record_enum_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map,
                       std::size_t entry, const json::Value& instance);

// After a valid "type" array: for each type name of the value ("integer" and "number" for a
// 64-bit integer), the first member naming it gets `valid` + 1 and `invalid` + 1.
void record_type_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map,
                       std::size_t entry, const json::Value& instance);

}  // namespace vt::jcover
