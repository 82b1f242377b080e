// One case of the Dravelkin API-testing tool: exchanges that name their operation (method and
// path template) instead of being routed, answered with one line per keyword counter they moved,
// so the tool can attribute each keyword outcome to the exchange that caused it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/interaction.h"
#include "core/model.h"
#include "http/methods.h"
#include "jcover/keyword_map.h"

namespace vt::core {

// Which counter of a keyword entry rose.
enum class HitKind : std::uint8_t { valid = 0, invalid = 1, not_applicable = 2 };

// One counter that rose. `text` is seven fields joined by '|', unescaped:
//   veldmark|schema|GET|/items|query|limit|/type              (parameter or request body)
//   veldmark|response|GET|/items|2XX|application/json|/type   (response body; status or "default")
struct CoverageLine {
  std::string text;
  HitKind kind = HitKind::valid;

  friend bool operator==(const CoverageLine&, const CoverageLine&) = default;
};

// One case of the testing tool: the tracing half of a batch, without buffering; also how a
// transported copy is replayed.
// Within one keyword map the lines of different entries are ordered by pointer text, and one
// entry's lines by kind (valid, invalid, not applicable).
std::vector<CoverageLine> record_dravelkin_case(CoverageModel& model, http::Method method,
                                                std::string_view path,
                                                std::span<const Interaction> interactions);

// The counters of every entry of a keyword map, appended in the map's iteration order.
struct CounterSnapshot {
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  std::uint64_t not_applicable = 0;
};
void append_snapshot(const jcover::KeywordMap& map, std::vector<CounterSnapshot>& out);

// The six fields before the entry's pointer: kind word ("schema" or "response"), method name,
// path, location word or status, parameter name or media type.
struct LineFields {
  std::string_view kind_word;
  std::string_view method;
  std::string_view path;
  std::string_view where;
  std::string_view name;
};

// Appends one line per counter of `map` that rose above `snapshot` (appended by
// `append_snapshot` from this map, with no entry added or removed since).
void collect_keyword_hits(const jcover::KeywordMap& map, std::span<const CounterSnapshot> snapshot,
                          const LineFields& fields, std::vector<CoverageLine>& out);

}  // namespace vt::core
