// One documented operation (a method of a path) and the coverage counters tracing updates.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/parameter.h"
#include "core/response.h"

namespace vt::core {

struct ResponseCoverage {
  std::vector<ResponseEntry> responses;  // most specific pattern first
  ResponseEntry default_response = ResponseEntry::default_record();
  std::vector<UnexpectedResponse> unexpected_responses;  // first seen first
  bool has_default = false;
};

struct Operation {
  std::vector<Parameter> parameters;
  ResponseCoverage response_coverage;
  std::vector<std::string> tags;
  std::optional<std::string> operation_id;
  std::optional<std::string> shadowed_by;
  std::unordered_set<std::string> errors;
  std::uint64_t hits = 0;
  double first_hit = 0.0;
  bool deprecated = false;
};

}  // namespace vt::core
