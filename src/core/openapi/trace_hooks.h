// What tracing does with a routed interaction beyond the hit: its parameters and bodies, and its
// response.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/openapi/interaction.h"
#include "core/openapi/operation.h"

namespace vt::core {

struct PathParams;

struct ObservedResponse {
  std::optional<std::string_view> body;
  std::optional<std::string_view> content_type;
  double timestamp = 0.0;
  float elapsed = 0.0f;
  std::uint16_t status = 0;
};

// Decodes and traces every declared parameter and request body of the operation.
void trace_operation_parameters(Operation& operation, const PathParams& path_params, const Interaction& interaction);

// What response accounting reads of an interaction that has a response.
ObservedResponse observe_response(const Interaction& interaction);

// Accounts the response against the documented responses.
void record_response(ResponseCoverage& coverage, const ObservedResponse& response);

}  // namespace vt::core
