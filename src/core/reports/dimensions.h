// The coverage dimensions, listed once: their names, the records that hold a value per
// dimension, and the one place that says which member of a report record belongs to which
// dimension. A new dimension is its row here, its members in the records and the code that
// counts it.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vt::core::reports {

// In the order every report lists them.
enum class Dimension : std::uint8_t {
  operations = 0,
  parameters = 1,
  keywords = 2,
  examples = 3,
  responses = 4,
  response_keywords = 5,
};

struct DimensionRow {
  Dimension dimension;
  std::string_view word;  // key of the JSON report and the dictionaries, threshold and column name
  std::string_view
      title;  // heading in the Markdown summary and the HTML metric cards; none where neither shows it
};

inline constexpr std::array<DimensionRow, 6> kDimensions = {{
    {Dimension::operations, "operations", "Operations"},
    {Dimension::parameters, "parameters", "Parameters"},
    {Dimension::keywords, "keywords", "Keywords"},
    {Dimension::examples, "examples", "Examples"},
    {Dimension::responses, "responses", "Responses"},
    {Dimension::response_keywords, "response_keywords", ""},
}};

constexpr std::size_t dimension_index(Dimension dimension) { return static_cast<std::size_t>(dimension); }
constexpr std::string_view dimension_word(Dimension dimension) {
  return kDimensions[dimension_index(dimension)].word;
}
constexpr std::string_view dimension_title(Dimension dimension) {
  return kDimensions[dimension_index(dimension)].title;
}

// Items of one dimension covered, and in all.
struct CoveredOfTotal {
  std::uint64_t covered = 0;
  std::uint64_t total = 0;
};

// One value of the same kind per dimension.
template <typename T>
struct PerDimension {
  std::array<T, kDimensions.size()> values{};

  T& operator[](Dimension dimension) { return values[dimension_index(dimension)]; }
  const T& operator[](Dimension dimension) const { return values[dimension_index(dimension)]; }
};

template <typename Record>
concept CountsOperations = requires(Record& record) {
  record.operations;
};

// Calls `visit(dimension, member...)` with that dimension's member of each record, for every
// dimension in order. The records name their members after the dimensions and may differ in the
// kind of each member (the summary statistics, the report's counts); records without an
// "operations" member (an operation's own coverage) skip that dimension.
template <typename Visit, typename... Records>
void for_each_dimension(Visit&& visit, Records&... records) {
  if constexpr ((CountsOperations<Records> && ...)) visit(Dimension::operations, records.operations...);
  visit(Dimension::parameters, records.parameters...);
  visit(Dimension::keywords, records.keywords...);
  visit(Dimension::examples, records.examples...);
  visit(Dimension::responses, records.responses...);
  visit(Dimension::response_keywords, records.response_keywords...);
}

}  // namespace vt::core::reports
