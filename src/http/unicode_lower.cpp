/*
 * Maps a non-ASCII code point to lower case. A linear search for an exact entry in the expansion
 * table comes first. Otherwise a binary search finds the only run that could cover cp. A code
 * point before the first run, or one that no run covers, maps to itself.
 */
#include "http/unicode_lower.h"

#include <algorithm>

namespace vt::http::detail {

LowerMapping lowercase_mapping_slow(char32_t cp) {
  LowerMapping result;
  result.chars[0] = cp;
  const LowerExpansion* expansions_end = kLowerExpansions + kLowerExpansionCount;
  const auto* expansion = std::find_if(kLowerExpansions, expansions_end,
                                       [cp](const LowerExpansion& e) { return e.code_point == cp; });
  if (expansion != expansions_end) {
    result.chars = expansion->chars;
    result.count = expansion->count;
    return result;
  }
  // The last run starting at or before cp is the only one that can hold it.
  const LowerRun* runs_end = kLowerRuns + kLowerRunCount;
  const auto* run =
      std::upper_bound(kLowerRuns, runs_end, cp, [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (run == kLowerRuns) return result;
  --run;
  // A run covers only every stride-th point. In a run with first 0x100 and stride 2, cp 0x101 is
  // skipped and keeps its value.
  if (cp <= run->last && (cp - run->first) % run->stride == 0) {
    result.chars[0] = static_cast<char32_t>(static_cast<std::int64_t>(cp) + run->delta);
  }
  return result;
}

}  // namespace vt::http::detail
