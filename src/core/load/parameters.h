// One parameter object of the document ("parameters" of a path item or an operation, after its
// "$ref" was resolved) checked, its schema prepared, and handed to the coverage builder of its
// location and document form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/load/build_outcome.h"
#include "core/load/ref_resolver.h"
#include "core/parameter.h"
#include "json/value.h"

namespace vt::core {

// Checks in this order: "name", "in", "schema" (or the Swagger 2.0 value members), hydration,
// style or collection format, "explode", then the builder. The first failure is the result and
// nothing of the parameter is kept. Swagger 2.0 bodies take the resolver's body and form media
// types.
// Repeats within one load take a copy of the first build (RefResolver::parameters).
BuildOutcome<Parameter> build_parameter(RefResolver& context, const json::Value& parameter);
// The same for a parameter object that is a node of the load's document (or of a file it
// references): the memo holds it by address and hashes it once however often it is met.
// `build_context` is parameter_build_context of the resolver's media types, made once for all
// the parameters of an operation.
BuildOutcome<Parameter> build_document_parameter(RefResolver& context, const json::Value& parameter,
                                                 std::string_view build_context);
// The same without the memo: always builds.
BuildOutcome<Parameter> build_parameter_once(RefResolver& context, const json::Value& parameter);

// What a build depends on besides the parameter object, the document and its dialect: for
// Swagger 2.0 the operation's body and form media types, for OpenAPI 3 nothing.
std::string parameter_build_context(SchemaDialect dialect, const std::string& body_media_type,
                                    const std::optional<std::string>& form_media_type);

}  // namespace vt::core
