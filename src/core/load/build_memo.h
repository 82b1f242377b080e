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
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/load/build_outcome.h"
#include "json/hash.h"
#include "json/value.h"
#include "util/flat_table.h"

namespace vt::core {

template <typename T>
class BuildMemo {
  struct Entry;

 public:
  BuildMemo() = default;
  // Inputs that differ only in the member `ignored` of an object input are one input: for a
  // member no build reads (a parameter's "description"), whose text need then be neither hashed
  // nor compared.
  explicit BuildMemo(std::string_view ignored) : ignored_(ignored) {}

  // What `claim` hands the one who builds ahead, for `put`.
  using Claim = Entry*;

  // One use of (node, context) to come. `node` is a node of the load's document, which outlives
  // the memo: such an input is held by address (not copied), hashed once for all its asks, and
  // found again by address.
  void expect(const json::Value& node, std::string_view context) { ++entry(node, context, true).expected; }

  // `expect` and `claim` in one look-up.
  Claim expect_and_claim(const json::Value& node, std::string_view context) {
    Entry& e = entry(node, context, true);
    ++e.expected;
    return take_claim(e) ? &e : nullptr;
  }

  // Non-null the first time (node, context) is asked for here while no outcome is kept for it:
  // the caller is then the one to build it and `put` the outcome through what this returns.
  // `node` is a node of the load's document, as for `expect`.
  Claim claim(const json::Value& node, std::string_view context) {
    Entry& e = entry(node, context, true);
    return take_claim(e) ? &e : nullptr;
  }

  // Keeps an outcome built ahead of its uses; `get` hands it out as if it had built it.
  void put(Claim claim, BuildOutcome<T> outcome) {
    if (!claim->outcome) claim->outcome.emplace(std::move(outcome));
  }

  // Forgets every use announced: each outcome is then kept to the end, as if none had been (for a
  // load that announced part of its uses and then builds on one thread after all).
  void forget_announcements() {
    for (const std::unique_ptr<Entry>& e : entries_) e->expected = 0;
  }

  // While builds claimed ahead are still under way: asked for an input claimed but not kept yet,
  // `get` first hands its claim to `settle`, which keeps the outcome through `put` once it is
  // built (or keeps nothing: `get` then builds it as for an input never claimed). An empty
  // function ends this.
  void settle_claims_with(std::function<void(Claim)> settle) { settle_ = std::move(settle); }

  // The outcome for an input equal to `input` under the same `context`: a copy (or, for the last
  // announced use, the original) of the one built earlier, or the one `build` makes now. Copies
  // preserve everything, the iteration order of hash maps included.
  template <typename Build>
  BuildOutcome<T> get(const json::Value& input, std::string_view context, Build&& build) {
    return serve(entry(input, context, false), std::forward<Build>(build));
  }

  // `get` for a node of the load's document (as for `expect`): held by address, hashed once for
  // all its asks, never copied.
  template <typename Build>
  BuildOutcome<T> get_node(const json::Value& node, std::string_view context, Build&& build) {
    return serve(entry(node, context, true), std::forward<Build>(build));
  }

 private:
  template <typename Build>
  BuildOutcome<T> serve(Entry& e, Build&& build) {
    if (!e.outcome && e.claimed && settle_) settle_(&e);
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

  struct Entry {
    const json::Value* node = nullptr;  // a node of the document, or else
    std::optional<json::Value> copy;    // a copy of the input
    std::string context;
    std::size_t expected = 0;                // announced uses not served yet
    std::optional<BuildOutcome<T>> outcome;  // kept while uses may remain
    bool claimed = false;                    // someone builds it ahead of its uses
    Entry* next = nullptr;                   // the next entry of the same hash

    const json::Value& input() const { return node != nullptr ? *node : *copy; }
  };

  static bool take_claim(Entry& e) {
    if (e.claimed || e.outcome) return false;
    e.claimed = true;
    return true;
  }

  // `document_node`: `input` is a node of the document (see `expect`). Any other input is copied
  // into the entry it makes; while the document lives, no other value can sit at a node's address.
  Entry& entry(const json::Value& input, std::string_view context, bool document_node) {
    // A node met before is hashed no more, and found without comparing its content again while
    // it is asked for under the context it was last found with (its content cannot change).
    // `seen` stays valid: nothing is added to `nodes_` below.
    NodeSeen* seen = nodes_.find(&input);
    if (seen != nullptr) {
      if (seen->entry != nullptr && seen->entry->context == context) return *seen->entry;
    } else if (document_node) {
      seen = nodes_.try_emplace(&input, NodeSeen{input_hash(input), nullptr}).first;
    }
    const std::size_t value_hash = seen != nullptr ? seen->hash : input_hash(input);
    const std::size_t hash = value_hash * 31 + json::hash_text(context);
    // Equal inputs under one context make one entry, so at most one of a hash's entries matches.
    Entry** first = by_hash_.find(hash);
    Entry* found = nullptr;
    for (Entry* e = first != nullptr ? *first : nullptr; e != nullptr && found == nullptr; e = e->next) {
      if (e->context == context && (e->node == &input || same_input(e->input(), input))) found = e;
    }
    if (found == nullptr) {
      if (entries_.empty()) entries_.reserve(kFirstEntries);
      found = entries_.emplace_back(std::make_unique<Entry>()).get();
      if (document_node) {
        found->node = &input;
      } else {
        found->copy.emplace(input);
      }
      found->context = std::string(context);
      auto [head, fresh] = by_hash_.try_emplace(hash, found);
      if (!fresh) {
        found->next = *head;
        *head = found;
      }
    }
    if (seen != nullptr) seen->entry = found;
    return *found;
  }

  // The hash and the equality of inputs, the ignored member left out of both.
  bool skips(const json::Value& input) const { return !ignored_.empty() && input.is_object(); }

  std::size_t input_hash(const json::Value& input) const {
    if (!skips(input)) return json::hash_value(input);
    std::uint64_t hash = 0x6a09e667f3bcc908ULL;
    for (const auto& [key, value] : input.as_object()) {
      if (key == ignored_) continue;
      hash = (hash ^ json::hash_text(key)) * 0x9e3779b97f4a7c15ULL;
      hash = (hash ^ json::hash_value(value)) * 0x9e3779b97f4a7c15ULL;
    }
    return static_cast<std::size_t>(hash);
  }

  bool same_input(const json::Value& a, const json::Value& b) const {
    if (!skips(a) || !skips(b)) return a == b;
    const json::Object& x = a.as_object();
    const json::Object& y = b.as_object();
    auto i = x.begin();
    auto j = y.begin();
    while (true) {
      if (i != x.end() && i->first == ignored_) ++i;
      if (j != y.end() && j->first == ignored_) ++j;
      if (i == x.end() || j == y.end()) return i == x.end() && j == y.end();
      if (i->first != j->first || !(i->second == j->second)) return false;
      ++i;
      ++j;
    }
  }

  struct NodeSeen {
    std::size_t hash;  // of the node's content
    Entry* entry;      // where it was last found
  };

  // Room made for the entries at the first: a small document has about this many inputs.
  static constexpr std::size_t kFirstEntries = 16;

  std::string ignored_;
  std::function<void(Claim)> settle_;
  // Every entry made; an entry never moves (claims and the tables point at it).
  std::vector<std::unique_ptr<Entry>> entries_;
  // The entries by hash: the one made last, the others through `Entry::next`.
  util::FlatTable<std::size_t, Entry*, util::NumberHash> by_hash_;
  // The document's nodes met so far, by address.
  util::FlatTable<const json::Value*, NodeSeen> nodes_;
};

}  // namespace vt::core
