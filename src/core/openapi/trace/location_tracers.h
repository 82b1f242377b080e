// What each parameter form (OpenAPI 3, Swagger 2.0) does with a record at each location. The one
// switch over locations, trace_parameter (parameter_tracing.h), calls through these.
#pragma once

#include "core/openapi/interaction.h"
#include "core/openapi/parameter.h"
#include "core/openapi/trace/path_params.h"
#include "core/openapi/trace/query.h"

namespace vt::core {

// Each finds the record's value in the request, decodes it into typed candidates, traces them and
// counts the record present. Never fails: an absent or undecodable value leaves the record
// untouched; a body that is there but does not decode is counted present without tracing.
struct LocationTracers {
  void (*path)(const PathParams& path_params, Parameter& record, const RenameMap* renames, double timestamp);
  void (*query)(const RequestParts& parts, Parameter& record, double timestamp);
  void (*header)(const Interaction& interaction, Parameter& record, double timestamp);
  void (*cookie)(const Interaction& interaction, Parameter& record, double timestamp);     // nullptr: none
  void (*body)(const Interaction& interaction, Parameter& record, double timestamp);
  void (*form_data)(const Interaction& interaction, Parameter& record, double timestamp);  // nullptr: none
};

}  // namespace vt::core
