#include "core/openapi/query.h"
#include "core/openapi/trace_hooks.h"
#include "core/openapi/tracing.h"

namespace vt::core {

void trace_operation_parameters(Operation& operation, const PathParams& path_params, const Interaction& interaction) {
  // The parameter tracers are not written yet; the query is parsed once here for them.
  (void)path_params;
  if (operation.parameters.empty()) return;
  RequestParts parts;
  parse_query(parts, interaction.request.url.query(), false);
}

}  // namespace vt::core
