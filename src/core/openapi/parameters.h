// One parameter object of the document ("parameters" of a path item or an operation, after its
// "$ref" was resolved) checked, its schema prepared, and handed to the coverage builder of its
// location and document form.
#pragma once

#include "core/openapi/build_outcome.h"
#include "core/openapi/parameter.h"
#include "core/openapi/ref_resolver.h"
#include "json/value.h"

namespace vt::core {

// Checks in this order: "name", "in", "schema" (or the Swagger 2.0 value members), hydration,
// style or collection format, "explode", then the builder. The first failure is the result and
// nothing of the parameter is kept. Swagger 2.0 bodies take the resolver's body and form media
// types.
BuildOutcome<Parameter> build_parameter(RefResolver& context, const json::Value& parameter);

}  // namespace vt::core
