// The parameters and bodies of one routed interaction: the query string parsed once, then every
// declared parameter and request body of the operation handed to the tracer of its form.
#pragma once

#include "core/openapi/interaction.h"
#include "core/openapi/operation.h"
#include "core/openapi/trace/path_params.h"

namespace vt::core {

// Decodes and traces every declared parameter and request body of the operation.
void trace_operation_parameters(Operation& operation, const PathParams& path_params, const Interaction& interaction);

}  // namespace vt::core
