#include "jcover/tracing.h"

#include "jcover/internal/text.h"
#include "jsonschema/equality.h"
#include "json/pointer.h"
#include "util/invariant.h"

namespace vt::jcover {

namespace {

using json::Value;
using jsonschema::TraceOutcome;

[[noreturn]] void missing_entry(std::string_view location) {
  invariant_failed("Coverage entry missing for: " + std::string(location));
}

std::size_t member_entry(const KeywordMap& map, std::size_t entry, std::size_t member) {
  std::uint32_t index = map.layout().member_entries(entry)[member];
  if (index == KeywordLayout::kNone) {
    std::string location = map.pointer(entry);
    json::append_pointer_segment(location, member);
    missing_entry(location);
  }
  return index;
}

void credit_companions(TraceState& state, std::size_t entry) {
  for (std::uint32_t companion : state.map.layout().companions(entry)) {
    KeywordCounters& counters = state.map.counters(companion);
    if (counters.valid != 0) continue;
    bool was_full = state.map.is_full(companion);
    counters.valid = 1;
    counters.covered_at = state.timestamp;
    state.map.count_full(companion, was_full);
  }
}

const Value* value_at(const Value& instance, const jsonschema::InstanceLocation& location) {
  if (location.is_root()) return &instance;
  if (const Value* found = location.find_in(instance)) return found;
  return json::resolve_pointer(instance, location.to_pointer());
}

void raise_member(KeywordMap& map, std::size_t entry, bool invalid_too) {
  bool was_full = map.is_full(entry);
  KeywordCounters& counters = map.counters(entry);
  counters.valid += 1;
  if (invalid_too) counters.invalid += 1;
  map.count_full(entry, was_full);
}

}  // namespace

void record_enum_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map, std::size_t entry,
                       const Value& instance) {
  const json::Array* members = map.layout().members(entry);
  if (members == nullptr) return;
  const Value* value = value_at(instance, instance_location);
  if (!value) invariant_failed("Matched value not found");
  for (std::size_t i = 0; i < members->size(); ++i) {
    if (!jsonschema::json_equal((*members)[i], *value)) continue;
    raise_member(map, member_entry(map, entry, i), false);
    return;
  }
  // A valid "enum" under "propertyNames" judged a name, while the location names its object.
  if (value->is_object()) return;
  invariant_failed("Matched value does not exist in `enum`");
}

void record_type_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map, std::size_t entry,
                       const Value& instance) {
  const json::Array* members = map.layout().members(entry);
  if (members == nullptr) return;
  const Value* value = value_at(instance, instance_location);
  if (!value) return;
  std::string_view names[2];
  std::size_t count = 1;
  switch (value->type()) {
    case json::Type::null: names[0] = "null"; break;
    case json::Type::boolean: names[0] = "boolean"; break;
    case json::Type::number:
      if (internal::is_64_bit_integer_text(value->number_text())) {
        names[0] = "integer";
        names[1] = "number";
        count = 2;
      } else {
        names[0] = "number";
      }
      break;
    case json::Type::string: names[0] = "string"; break;
    case json::Type::array: names[0] = "array"; break;
    case json::Type::object: names[0] = "object"; break;
  }
  for (std::size_t n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < members->size(); ++i) {
      const Value& member = (*members)[i];
      if (!member.is_string() || member.as_string() != names[n]) continue;
      raise_member(map, member_entry(map, entry, i), true);
      break;
    }
  }
}

void on_keyword_traced(TraceState& state, const TraceContext& context) {
  trace_entry(state, state.map.layout().entry_of_report(context.schema_location), context);
}

void trace_entry(TraceState& state, std::uint32_t entry, const TraceContext& context) {
  if (entry == KeywordLayout::kIgnored) return;
  if (entry == KeywordLayout::kNone) missing_entry(context.schema_location);
  KeywordMap& map = state.map;
  bool was_full = map.is_full(entry);
  KeywordCounters& counters = map.counters(entry);
  switch (context.outcome) {
    case TraceOutcome::not_applicable:
      counters.not_applicable += 1;
      break;
    case TraceOutcome::invalid:
      counters.invalid += 1;
      break;
    case TraceOutcome::valid:
      counters.valid += 1;
      if (map.layout().members(entry) != nullptr) {
        if (map.layout().is_enum(entry)) {
          record_enum_match(context.instance_location, map, entry, state.instance);
        } else {
          record_type_match(context.instance_location, map, entry, state.instance);
        }
      }
      credit_companions(state, entry);
      break;
  }
  map.settle(entry, was_full, state.timestamp);
  map.update_all_covered();
}

void KeywordTraceSink::on_keyword(const jsonschema::InstanceLocation& instance_location,
                                  const jsonschema::SharedLocation& keyword_location,
                                  jsonschema::TraceOutcome outcome) {
  const KeywordLayout& layout = state_.map.layout();
  std::uint32_t entry = state_.bound ? layout.entry_of_number(keyword_location.number())
                                     : layout.entry_of_report(*keyword_location);
  trace_entry(state_, entry, TraceContext{instance_location, *keyword_location, outcome});
}

void trace_value(KeywordMap& map, const Value& instance, const jsonschema::Validator& validator, double timestamp) {
  TraceState state{map, instance, timestamp, map.layout().bound_to(validator)};
  KeywordTraceSink sink(state);
  bool valid = validator.trace(instance, sink);
  static const std::string root_location;
  jsonschema::InstanceLocation root;
  on_keyword_traced(state, TraceContext{root, root_location, valid ? TraceOutcome::valid : TraceOutcome::invalid});
}

}  // namespace vt::jcover
