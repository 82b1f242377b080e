#include "core/openapi/trace/parameter_tracing.h"

#include "core/openapi/trace/openapi_parameter_tracing.h"
#include "core/openapi/trace/query.h"
#include "core/openapi/trace/swagger_parameter_tracing.h"

namespace vt::core {

namespace {

// Bracketed query names are grouped only for operations that read them.
bool has_deep_object_parameter(const Operation& operation) {
  for (const Parameter& parameter : operation.parameters) {
    if (parameter.form == ParameterForm::openapi3 && parameter.location == ParameterLocation::query &&
        parameter.style == ParameterStyle::deep_object) {
      return true;
    }
  }
  return false;
}

}  // namespace

void trace_operation_parameters(Operation& operation, const PathParams& path_params, const Interaction& interaction) {
  if (operation.parameters.empty()) return;
  RequestParts parts;
  parse_query(parts, interaction.request.url.query(), has_deep_object_parameter(operation));
  for (Parameter& parameter : operation.parameters) {
    if (parameter.form == ParameterForm::openapi3) {
      trace_openapi_parameter(path_params, interaction, parts, parameter, nullptr, interaction.timestamp);
    } else {
      trace_swagger_parameter(path_params, interaction, parts, parameter, nullptr, interaction.timestamp);
    }
  }
}

}  // namespace vt::core
