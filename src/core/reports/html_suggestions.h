// The "Uncovered Scenarios" panel of the HTML report: fixed sample request values per parameter
// location, each with a copy button, shown after the parameter sections when asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/parameter.h"
#include "json/value.h"

namespace vt::core::reports {

struct SuggestionSample {
  json::Value value;  // an object
  ParameterLocation location = ParameterLocation::query;
  bool is_negative = false;  // "Invalid" samples; "Valid" otherwise
};

// The fixed sample set, the same for every operation: thirteen samples in location order.
std::vector<SuggestionSample> build_suggestion_samples();

// The panel of the samples of one location; nothing when none belongs to it.
void write_suggestions_section(std::string& out, const std::vector<SuggestionSample>& samples,
                               ParameterLocation location);

}  // namespace vt::core::reports
