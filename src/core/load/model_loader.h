// The entry point of loading: a parsed document becomes a coverage model.
#pragma once
#include <optional>
#include <string>

#include "core/model.h"
#include "json/value.h"

namespace vt::core {

// Never fails: whatever of the document cannot be used is left out or recorded. The schemas are
// built on `threads` threads, or when none is given on as many as the work repays
// (threads_for_builds) within the processors this thread may use; the model is the same for any
// number.
CoverageModel build_coverage_model(const json::Value& document, std::optional<std::string> base_path,
                                   std::optional<std::string> location, unsigned threads = 0);

}  // namespace vt::core
