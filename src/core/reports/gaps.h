// What a test suite still misses: the coverage gaps of every operation and the keywords that are
// not yet full, each as a plain record sorted for display.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/parameter.h"
#include "http/methods.h"

namespace vt::core::reports {

enum class GapKind : std::uint8_t {
  operation_unseen = 0,
  response_uncovered = 1,
  parameter_uncovered = 2,
  keyword_miss = 3,
  keyword_needs_valid = 4,
  keyword_needs_invalid = 5,
  example_unseen = 6,
};
// "operation_unseen", "response_uncovered", ...
std::string_view gap_kind_word(GapKind kind);

// A keyword's polarity as shown to users: "Normal" (both outcomes possible), "Positive" (can only
// be satisfied), "Negative" (can only be violated).
std::string_view satisfiability_word(std::uint8_t polarity);

struct CoverageGap {
  GapKind kind = GapKind::operation_unseen;
  http::Method method = http::Method::none;
  std::uint8_t satisfiability = 0;  // the keyword's polarity; keyword gaps only
  std::string path;
  std::string status;  // response_uncovered: the status pattern text or "default"
  ParameterLocation location = ParameterLocation::query;  // parameter, keyword and example gaps
  std::string parameter;    // parameter, keyword and example gaps: the name or a body's media type
  std::string schema_path;  // keyword gaps only
};

// Every gap, sorted stably by path, method name, kind, parameter and schema path (bytewise); gaps
// equal under that key stay in the order they were found (responses in response order,
// "default" last).
std::vector<CoverageGap> coverage_gaps(const CoverageModel& model);

enum class UncoveredState : std::uint8_t { miss = 0, needs_invalid = 1, needs_valid = 2 };
// "miss", "needs_invalid", "needs_valid".
std::string_view uncovered_state_word(UncoveredState state);

// Borrowed from the coverage model.
struct UncoveredKeyword {
  http::Method method = http::Method::none;
  std::string_view path;
  std::string_view parameter;
  std::string_view schema_path;
  ParameterLocation location = ParameterLocation::query;
  UncoveredState state = UncoveredState::miss;
  std::uint8_t satisfiability = 0;
};

// Every keyword of every parameter, present or not, that is not full; sorted stably by path,
// method name, parameter and schema path.
std::vector<UncoveredKeyword> uncovered_keywords(const CoverageModel& model);

}  // namespace vt::core::reports
