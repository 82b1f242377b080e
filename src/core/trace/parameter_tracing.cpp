#include "core/trace/parameter_tracing.h"

#include <variant>

#include "core/trace/openapi_parameter_tracing.h"
#include "core/trace/query.h"
#include "core/trace/swagger_parameter_tracing.h"

namespace vt::core {

bool has_deep_object_parameter(const Operation& operation) {
  for (const Parameter& parameter : operation.parameters) {
    const OpenApiForm* form = std::get_if<OpenApiForm>(&parameter.form);
    if (form != nullptr && parameter.location == ParameterLocation::query &&
        form->style == ParameterStyle::deep_object) {
      return true;
    }
  }
  return false;
}

void trace_parameter(const PathParams& path_params, const Interaction& interaction, const RequestParts& parts,
                     Parameter& record, const RenameMap* renames, double timestamp) {
  if (const OpenApiForm* form = std::get_if<OpenApiForm>(&record.form)) {
    trace_openapi_parameter(*form, path_params, interaction, parts, record, renames, timestamp);
  } else if (const SwaggerForm* form = std::get_if<SwaggerForm>(&record.form)) {
    trace_swagger_parameter(*form, path_params, interaction, parts, record, renames, timestamp);
  }
}

namespace {

// The thread's table, found once per call: out of line, its address is not looked up again at
// every use after a call.
[[gnu::noinline]] RequestParts& thread_request_parts() {
  thread_local RequestParts parts;
  return parts;
}

}  // namespace

void trace_operation_parameters(Operation& operation, const PathParams& path_params,
                                const Interaction& interaction) {
  if (operation.parameters.empty()) return;
  // Only query parameters read the parsed query: an operation without one leaves it unparsed.
  bool reads_query = false;
  for (const Parameter& parameter : operation.parameters)
    reads_query |= parameter.location == ParameterLocation::query;
  // One table per thread, emptied before and after each use (before: a use cut short by an
  // exception leaves it filled): tracing runs no code that could trace again meanwhile, and a
  // small query then costs no allocation.
  RequestParts& parts = thread_request_parts();
  parts.clear();
  if (reads_query) parse_query(parts, interaction.request.url.query(), has_deep_object_parameter(operation));
  for (Parameter& parameter : operation.parameters) {
    trace_parameter(path_params, interaction, parts, parameter, nullptr, interaction.timestamp);
  }
  parts.clear();
}

}  // namespace vt::core
