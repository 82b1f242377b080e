/*
 * Makes the BuildError values the loaders report, each filling only the fields its kind uses, and
 * wraps the shared steps of schema builds: hydration into a self-contained copy, the keyword walk
 * into a KeywordEntries map, and the marking of patterns the validator removed. hydrate_schema and
 * walk_schema turn their libraries' errors into BuildErrors, so callers can return them as a
 * BuildOutcome error or append them to an error list.
 */
#include "core/load/schema_coverage.h"

#include <string>
#include <utility>

#include "hydration/hydration.h"
#include "jcover/keyword_walk.h"
#include "jcover/triviality.h"

namespace vt::core {

BuildError missing_field(const char* member, jcover::TypeSet expected) {
  BuildError error;
  error.kind = BuildError::Kind::missing_field;
  error.member = member;
  error.type_set = expected;
  return error;
}

BuildError invalid_type(const char* member, jcover::TypeSet expected) {
  BuildError error;
  error.kind = BuildError::Kind::invalid_type;
  error.member = member;
  error.type_set = expected;
  return error;
}

BuildError invalid_value(std::string text, const char* member) {
  BuildError error;
  error.kind = BuildError::Kind::invalid_value;
  error.member = member;
  error.text = std::move(text);
  return error;
}

// The text holds the reference that failed and the message the readable reason.
BuildError hydration_failed(const hydration::HydrationError& hydration) {
  BuildError error;
  error.kind = BuildError::Kind::hydration_failed;
  error.text = hydration.reference;
  error.message = hydration.message();
  return error;
}

// The text holds the schema location the validator build failed at.
BuildError validator_failed(const jsonschema::BuildError& build) {
  BuildError error;
  error.kind = BuildError::Kind::validator_failed;
  error.text = build.schema_location;
  error.message = build.message;
  return error;
}

// A type error of kind invalid_type reports that "type" must be a string; every other kind becomes
// an InvalidValue carrying the error's text.
BuildError type_set_failed(const jcover::TypeSetError& type_error) {
  if (type_error.kind == jcover::TypeSetError::Kind::invalid_type)
    return invalid_type("type", jcover::kTypeString);
  return invalid_value(type_error.text, "type");
}

BuildOutcome<json::Value> hydrate_schema(const json::Value& schema, const json::Value& document,
                                         hydration::SharedTargets* targets, bool* fragile) {
  // This overload copies, leaving `schema` as it was; the rvalue overload below hydrates the
  // moved-in value itself.
  hydration::Hydrated hydrated = hydration::hydrate_copy(schema, document, targets, fragile);
  if (!hydrated) return hydration_failed(hydrated.error());
  return std::move(hydrated).value();
}

BuildOutcome<json::Value> hydrate_schema(json::Value&& schema, const json::Value& document,
                                         hydration::SharedTargets* targets, bool* fragile) {
  hydration::Hydrated hydrated = hydration::hydrate(std::move(schema), document, targets, fragile);
  if (!hydrated) return hydration_failed(hydrated.error());
  return std::move(hydrated).value();
}

std::optional<BuildError> walk_schema(const json::Value& schema, jsonschema::Draft draft,
                                      jcover::KeywordEntries& map) {
  // The visited set starts empty on each call, and the walk starts with the schema as both root
  // and node, at an empty location.
  jcover::NodeSet visited;
  std::optional<Error> walk_error =
      jcover::build_keyword_map(schema, schema, draft, visited, std::string(), map);
  if (!walk_error) return std::nullopt;
  // A walk failure is reported as HydrationFailed with the walk's message and no text.
  BuildError error;
  error.kind = BuildError::Kind::hydration_failed;
  error.message = std::move(walk_error->message);
  return error;
}

void mark_invalid_patterns(const std::vector<RemovedPattern>& removed, jcover::KeywordEntries& map) {
  for (const RemovedPattern& pattern : removed) {
    // The reason goes in as the byte value of its enumerator.
    jcover::mark_entry(map, pattern.location, jcover::EntryKind::untraceable,
                       static_cast<std::uint8_t>(jcover::UntraceableReason::invalid_pattern));
  }
}

}  // namespace vt::core
