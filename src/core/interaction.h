// One recorded exchange, as the converters build it and the tracer consumes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "http/headers.h"
#include "http/request.h"

namespace vt::core {

struct RecordedResponse {
  std::uint16_t status = 0;
  http::HeaderMap headers;
  std::optional<std::string> body;  // no body and an empty body are distinct
  float elapsed = 0.0f;             // seconds
};

struct Interaction {
  http::Request request;
  std::optional<RecordedResponse> response;
  double timestamp = 0.0;  // seconds since the UNIX epoch
};

struct BufferedInteraction {
  Interaction interaction;
  std::optional<std::string> operation_path;  // set only for the testing tool's records
};

}  // namespace vt::core
