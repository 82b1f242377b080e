#include "jcover/tracing.h"

#include "jcover/internal/text.h"
#include "jsonschema/equality.h"
#include "json/pointer.h"
#include "util/invariant.h"

namespace vt::jcover {

namespace {

using json::Value;
using jsonschema::TraceOutcome;

// Keywords that can never fail on their own and are credited when the schema node holding them
// is valid: the validator reports some of them only when they have something to check.
constexpr std::string_view kCompanionSuffixes[] = {
    "additionalProperties", "additionalItems", "unevaluatedItems", "unevaluatedProperties", "uniqueItems",
    "exclusiveMaximum",     "exclusiveMinimum", "allOf",           "properties",           "patternProperties"};

[[noreturn]] void missing_entry(std::string_view location) {
  invariant_failed("Coverage entry missing for: " + std::string(location));
}

KeywordEntry& entry_at(KeywordMap& map, const std::string& location) {
  auto it = map.entries.find(location);
  if (it == map.entries.end()) missing_entry(location);
  return it->second;
}

std::string_view last_segment(std::string_view location) {
  std::size_t slash = location.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : location.substr(slash + 1);
}

void credit_companions(TraceState& state, const std::string& location) {
  for (std::string_view suffix : kCompanionSuffixes) {
    state.scratch.assign(location);
    state.scratch.push_back('/');
    state.scratch.append(suffix);
    auto it = state.map.entries.find(state.scratch);
    if (it == state.map.entries.end()) continue;
    KeywordEntry& e = it->second;
    if (e.kind == EntryKind::keyword && e.polarity == static_cast<std::uint8_t>(Polarity::valid_only) && e.valid == 0) {
      e.valid = 1;
      e.covered_at = state.timestamp;
    }
  }
}

const Value* value_at(const Value& instance, const jsonschema::InstanceLocation& location) {
  if (location.is_root()) return &instance;
  return json::resolve_pointer(instance, location.to_pointer());
}

}  // namespace

std::string count_alternative_match(std::string_view keyword_location, std::size_t index) {
  std::string out(keyword_location);
  json::append_pointer_segment(out, index);
  return out;
}

void record_enum_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map, const Value& schema,
                       std::string_view keyword_location, const Value& instance) {
  const Value* members = json::resolve_pointer(schema, keyword_location);
  if (!members || !members->is_array()) return;
  const Value* value = value_at(instance, instance_location);
  if (!value) invariant_failed("Matched value not found");
  const json::Array& items = members->as_array();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!jsonschema::json_equal(items[i], *value)) continue;
    entry_at(map, count_alternative_match(keyword_location, i)).valid += 1;
    return;
  }
  // A valid "enum" under "propertyNames" judged a name, while the location names its object.
  if (value->is_object()) return;
  invariant_failed("Matched value does not exist in `enum`");
}

void record_type_match(const jsonschema::InstanceLocation& instance_location, KeywordMap& map, const Value& schema,
                       std::string_view keyword_location, const Value& instance) {
  const Value* members = json::resolve_pointer(schema, keyword_location);
  if (!members || !members->is_array()) return;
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
  const json::Array& items = members->as_array();
  for (std::size_t n = 0; n < count; ++n) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (!items[i].is_string() || items[i].as_string() != names[n]) continue;
      KeywordEntry& e = entry_at(map, count_alternative_match(keyword_location, i));
      e.valid += 1;
      e.invalid += 1;
      break;
    }
  }
}

void on_keyword_traced(TraceState& state, const TraceContext& context) {
  const std::string& location = context.schema_location;
  if (location.find("/$dynamicRef/") != std::string::npos || location.find("/$recursiveRef/") != std::string::npos) {
    return;
  }
  KeywordEntry& entry = entry_at(state.map, location);
  bool was_full = entry_is_full(entry);
  switch (context.outcome) {
    case TraceOutcome::not_applicable:
      entry.not_applicable += 1;
      break;
    case TraceOutcome::invalid:
      entry.invalid += 1;
      break;
    case TraceOutcome::valid: {
      entry.valid += 1;
      std::string_view segment = last_segment(location);
      if (segment == "enum") {
        record_enum_match(context.instance_location, state.map, state.schema, location, state.instance);
      } else if (segment == "type") {
        record_type_match(context.instance_location, state.map, state.schema, location, state.instance);
      }
      credit_companions(state, location);
      break;
    }
  }
  if (!was_full && entry_is_full(entry)) entry.covered_at = state.timestamp;
  update_all_covered(state.map);
}

void KeywordTraceSink::on_keyword(const jsonschema::InstanceLocation& instance_location,
                                  const jsonschema::SharedLocation& keyword_location,
                                  jsonschema::TraceOutcome outcome) {
  on_keyword_traced(state_, TraceContext{instance_location, *keyword_location, outcome});
}

void trace_value(KeywordMap& map, const Value& schema, const Value& instance, const jsonschema::Validator& validator,
                 double timestamp) {
  TraceState state{map, schema, instance, timestamp};
  KeywordTraceSink sink(state);
  bool valid = validator.trace(instance, sink);
  const std::string root_location;
  jsonschema::InstanceLocation root;
  on_keyword_traced(state, TraceContext{root, root_location, valid ? TraceOutcome::valid : TraceOutcome::invalid});
}

}  // namespace vt::jcover
