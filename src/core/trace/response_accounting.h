// Response accounting: which documented response a recorded status counts for, and the tracing
// of a response body against the schema of its media type.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/content.h"
#include "core/interaction.h"
#include "core/operation.h"
#include "core/response.h"

namespace vt::core {

// What response accounting reads of an interaction that has a response.
struct ObservedResponse {
  std::optional<std::string_view> body;
  std::optional<std::string_view> content_type;
  double timestamp = 0.0;
  float elapsed = 0.0f;
  std::uint16_t status = 0;
};

ObservedResponse observe_response(const Interaction& interaction);

// Accounts the response against the documented responses.
void record_response(ResponseCoverage& coverage, const ObservedResponse& response);

// The first documented response (in stored order, most known digits first) whose known digits
// equal the status's hundreds (status / 100, so 1000 and above match only an unknown hundreds
// digit), tens and units; nullptr when none does.
ResponseEntry* match_status(std::vector<ResponseEntry>& responses, std::uint16_t status);

// Decodes the body by its media type (JSON, or XML steered by the content's hints) and traces it
// against the first body of the same media-type essence; the body's hit and presence counters
// rise whenever such a body exists, decodable or not.
void trace_response_body(std::vector<ContentCoverage>& bodies, const ObservedResponse& response);

}  // namespace vt::core
