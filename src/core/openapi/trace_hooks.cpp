#include "core/openapi/trace_hooks.h"

#include "core/openapi/query.h"
#include "core/openapi/tracing.h"

namespace vt::core {

void trace_operation_parameters(Operation& operation, const PathParams& path_params, const Interaction& interaction) {
  // Parameters carry no decoding rules yet, so there is nothing to decode them by; the query is
  // parsed once here for the tracers that read it.
  (void)path_params;
  if (operation.parameters.empty()) return;
  RequestParts parts;
  parse_query(parts, interaction.request.url.query(), false);
}

void record_response(ResponseCoverage& coverage, const ObservedResponse& response) {
  (void)coverage;
  (void)response;
}

}  // namespace vt::core
