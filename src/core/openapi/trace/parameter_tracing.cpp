/*
 * Hands each declared parameter of a routed operation to the tracer for its form and location. The
 * query string is parsed once per interaction into RequestParts, which every parameter then reads.
 * Deep-object parsing is switched on only when some OpenAPI 3 query parameter declares that style.
 */
#include "core/openapi/trace/parameter_tracing.h"

#include "core/openapi/trace/openapi_parameter_tracing.h"
#include "core/openapi/trace/query.h"
#include "core/openapi/trace/swagger_parameter_tracing.h"

namespace vt::core {

bool has_deep_object_parameter(const Operation& operation) {
  for (const Parameter& parameter : operation.parameters) {
    if (parameter.form == ParameterForm::openapi3 && parameter.location == ParameterLocation::query &&
        parameter.style == ParameterStyle::deep_object) {
      return true;
    }
  }
  return false;
}

void trace_parameter(const PathParams& path_params, const Interaction& interaction, const RequestParts& parts,
                     Parameter& record, const RenameMap* renames, double timestamp) {
  // Every form other than openapi3 takes the Swagger table.
  const LocationTracers& tracers = record.form == ParameterForm::openapi3 ? kOpenApiTracers : kSwaggerTracers;
  switch (record.location) {
    case ParameterLocation::path:
      tracers.path(path_params, record, renames, timestamp);
      return;
    case ParameterLocation::query:
      tracers.query(parts, record, timestamp);
      return;
    case ParameterLocation::header:
      tracers.header(interaction, record, timestamp);
      return;
    case ParameterLocation::cookie:
      // A null cookie or form_data entry means the form has no such tracer, and the record stays
      // untouched.
      if (tracers.cookie != nullptr) tracers.cookie(interaction, record, timestamp);
      return;
    case ParameterLocation::body:
      tracers.body(interaction, record, timestamp);
      return;
    case ParameterLocation::form_data:
      if (tracers.form_data != nullptr) tracers.form_data(interaction, record, timestamp);
      return;
  }
}

void trace_operation_parameters(Operation& operation, const PathParams& path_params, const Interaction& interaction) {
  // With no parameters, nothing is parsed.
  if (operation.parameters.empty()) return;
  RequestParts parts;
  parse_query(parts, interaction.request.url.query(), has_deep_object_parameter(operation));
  for (Parameter& parameter : operation.parameters) {
    // No renames are applied here, and every parameter shares the interaction's timestamp.
    trace_parameter(path_params, interaction, parts, parameter, nullptr, interaction.timestamp);
  }
}

}  // namespace vt::core
