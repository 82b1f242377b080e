// Steps every builder of a traced schema shares (parameters, request bodies, response bodies):
// hydration, the keyword walk, the marks of patterns the validator refused, and the BuildErrors
// of each step.
#pragma once

#include <optional>
#include <vector>

#include "core/load/build_outcome.h"
#include "core/load/validator_cache.h"
#include "core/registration_types.h"
#include "hydration/reference_target.h"
#include "hydration/shared_targets.h"
#include "jcover/inspection.h"
#include "jcover/keyword_entries.h"
#include "json/value.h"
#include "jsonschema/validator.h"

namespace vt::core {

BuildError missing_field(const char* member, jcover::TypeSet expected);
BuildError invalid_type(const char* member, jcover::TypeSet expected);
BuildError invalid_value(std::string text, const char* member);
BuildError hydration_failed(const hydration::HydrationError& error);
BuildError validator_failed(const jsonschema::BuildError& error);
// InvalidType {"type", string} or InvalidValue {text, "type"}.
BuildError type_set_failed(const jcover::TypeSetError& error);

// A copy of the schema with every local reference target of the document copied in.
// The targets are `targets`' shared copies when it is given. `fragile`, when given, tells
// whether a reference might not resolve in the schema validator construction prepares
// (hydration::hydrate): false promises that the keyword walk cannot fail.
BuildOutcome<json::Value> hydrate_schema(const json::Value& schema, const json::Value& document,
                                         hydration::SharedTargets* targets, bool* fragile = nullptr);
// The same for a schema made for the build (a Swagger 2.0 parameter's own members): it is
// hydrated in place rather than copied first.
BuildOutcome<json::Value> hydrate_schema(json::Value&& schema, const json::Value& document,
                                         hydration::SharedTargets* targets, bool* fragile = nullptr);

// The keyword walk over the whole schema into `map`, keeping entries already there. A reference
// the walk cannot follow (one hydration left alone) is a HydrationFailed error: the caller keeps
// nothing of that schema.
std::optional<BuildError> walk_schema(const json::Value& schema, jsonschema::Draft draft,
                                      jcover::KeywordEntries& map);

// Each removed "pattern" becomes an untraceable entry ("invalid_pattern"), replacing the walk's.
void mark_invalid_patterns(const std::vector<RemovedPattern>& removed, jcover::KeywordEntries& map);

}  // namespace vt::core
