// The coverage builders: one prepared parameter (name, hydrated schema, serialisation) becomes a
// Parameter record with its compiled validator, its keyword coverage — marked where the
// location can never carry a violating value — and its decoding.
#pragma once

#include <optional>
#include <string>

#include "core/load/build_outcome.h"
#include "core/load/validator_cache.h"
#include "core/parameter.h"
#include "jcover/keyword_entries.h"
#include "json/value.h"
#include "jsonschema/validator.h"

namespace vt::core {

// A path, query, header, cookie (OpenAPI 3) or formData (Swagger 2.0) parameter; `form` carries
// its serialisation (style and explode, or collection format). The location
// decides what is marked before the schema is walked: "minLength": 1 of a path parameter, every
// keyword of a reserved header, and a formData "type": "file" (compiled without its "type", since
// no JSON Schema type is called "file", and admitting every type). `validators`, when given,
// hands out the compiled validator of an equal prepared schema built earlier in the same load
// (see ValidatorCache). `references_resolve`: hydration found none of the schema's references
// fragile (SchemaRecordSteps).
BuildOutcome<Parameter> build_schema_parameter(ParameterLocation location, ParameterForm form,
                                               std::string name, json::Value schema, jsonschema::Draft draft,
                                               ValidatorCache* validators = nullptr,
                                               bool references_resolve = false);

// A Swagger 2.0 body. The form media type (the operation's "consumes" when every entry is a form,
// multipart or plain-text type) decides how its fields are marked.
BuildOutcome<Parameter> build_body_parameter_v2(std::string name, std::string media_type, json::Value schema,
                                                const std::optional<std::string>& form_media_type,
                                                jsonschema::Draft draft, ValidatorCache* validators = nullptr,
                                                bool references_resolve = false);

// "minLength": 1 cannot be violated where an empty value is no value at all (a path segment):
// valid only, following "$ref"s inside the schema. The number must read exactly as 1.
void schema_min_length(const json::Value& schema, jcover::KeywordEntries& map);
// "type" of an object or array can only be satisfied once a value was decoded into one, and so
// can "minItems": 1 of an array: valid only. References are not followed.
void schema_min_items(const json::Value& schema, jcover::KeywordEntries& map);

}  // namespace vt::core
