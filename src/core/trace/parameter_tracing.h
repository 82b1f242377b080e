// The parameters and bodies of one routed interaction: the query string parsed once, then every
// declared parameter and request body of the operation handed to the tracer of its form, whose
// one switch over locations reads the value where that location carries it.
#pragma once

#include "core/interaction.h"
#include "core/operation.h"
#include "core/trace/path_params.h"
#include "core/trace/query.h"

namespace vt::core {

// Bracketed query names (deepObject) are grouped only for operations that read them.
bool has_deep_object_parameter(const Operation& operation);

// Hands the record to its form's tracer, which finds the record's value in the request at its
// location, decodes it into typed candidates, traces them and counts the record present. Never
// fails: an absent or undecodable value leaves the record untouched; a body that is there but
// does not decode is counted present without tracing. `renames` maps the record's path parameter
// names onto the route that matched, when that route spells them otherwise.
void trace_parameter(const PathParams& path_params, const Interaction& interaction, const RequestParts& parts,
                     Parameter& record, const RenameMap* renames, double timestamp);

// Decodes and traces every declared parameter and request body of the operation.
void trace_operation_parameters(Operation& operation, const PathParams& path_params,
                                const Interaction& interaction);

}  // namespace vt::core
