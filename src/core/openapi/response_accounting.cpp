#include "core/openapi/trace_hooks.h"

namespace vt::core {

void record_response(ResponseCoverage& coverage, const ObservedResponse& response) {
  // Response accounting is not written yet.
  (void)coverage;
  (void)response;
}

}  // namespace vt::core
