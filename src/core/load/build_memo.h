// The outcomes of one load's parameter builds by their inputs. Documents repeat their parameters
// (a body definition sent to many operations, the same query parameter on every list call), and
// a build is a pure function of the document, the parameter object and a few words of context,
// so a repeat takes a copy of the earlier outcome instead of hydrating, compiling and walking the
// same schema again.
//
// How often each input will be asked for can be announced before the builds start: then an
// outcome is kept only while uses of it remain, and the last use takes it over instead of a copy.
// An input asked for more often than announced (or never announced) is simply kept to the end.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/load/build_outcome.h"
#include "json/hash.h"
#include "json/value.h"

namespace vt::core {

template <typename T>
class BuildMemo {
 public:
  // One use of (input, context) to come.
  void expect(const json::Value& input, std::string_view context) { ++entry(input, context).expected; }

  // True the first time (input, context) is asked for here while no outcome is kept for it: the
  // caller is then the one to build it and `put` the outcome.
  bool claim(const json::Value& input, std::string_view context) {
    Entry& e = entry(input, context);
    if (e.claimed || e.outcome) return false;
    e.claimed = true;
    return true;
  }

  // Keeps an outcome built ahead of its uses; `get` hands it out as if it had built it.
  void put(const json::Value& input, std::string_view context, BuildOutcome<T> outcome) {
    Entry& e = entry(input, context);
    if (!e.outcome) e.outcome.emplace(std::move(outcome));
  }

  // The outcome for an input equal to `input` under the same `context`: a copy (or, for the last
  // announced use, the original) of the one built earlier, or the one `build` makes now. Copies
  // preserve everything, the iteration order of hash maps included.
  template <typename Build>
  BuildOutcome<T> get(const json::Value& input, std::string_view context, Build&& build) {
    Entry& e = entry(input, context);
    if (!e.outcome) {
      BuildOutcome<T> built = std::forward<Build>(build)();
      if (e.expected == 1) {
        e.expected = 0;
        return built;
      }
      if (e.expected > 1) --e.expected;
      e.outcome.emplace(std::move(built));
      return *e.outcome;
    }
    if (e.expected == 1) {
      e.expected = 0;
      BuildOutcome<T> last = std::move(*e.outcome);
      e.outcome.reset();
      return last;
    }
    if (e.expected > 1) --e.expected;
    return *e.outcome;
  }

 private:
  struct Entry {
    json::Value input;
    std::string context;
    std::size_t expected = 0;                 // announced uses not served yet
    std::optional<BuildOutcome<T>> outcome;  // kept while uses may remain
    bool claimed = false;                     // someone builds it ahead of its uses
  };

  Entry& entry(const json::Value& input, std::string_view context) {
    std::size_t hash = json::hash_value(input) * 31 + std::hash<std::string_view>{}(context);
    auto [first, last] = entries_.equal_range(hash);
    for (auto it = first; it != last; ++it) {
      if (it->second.context == context && it->second.input == input) return it->second;
    }
    return entries_.emplace(hash, Entry{input, std::string(context), 0, std::nullopt, false})->second;
  }

  std::unordered_multimap<std::size_t, Entry> entries_;
};

}  // namespace vt::core
