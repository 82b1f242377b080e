// Schema JSON to compiled nodes.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <variant>
#include <vector>

#include "json/value.h"
#include "jsonschema/internal/check_memo.h"
#include "jsonschema/internal/node.h"
#include "jsonschema/location_interner.h"
#include "jsonschema/options.h"
#include "jsonschema/trace.h"
#include "util/address_table.h"
#include "util/flat_table.h"
#include "util/stable_list.h"

namespace vt::jsonschema::internal {

// Nodes held inside a compiled form (or a session's part of one) before any block of them is
// allocated: most schemas of a document compile to a few.
inline constexpr std::size_t kFirstNodes = 8;

// What one compile made of the shared parts: the session keeps it once the compile has
// succeeded, and drops it otherwise (nothing of a compile that failed, or found a shared part
// tied to its schema, is seen by another compile).
struct SessionPart {
  KeywordArena keywords;                      // the nodes' keywords (before the nodes: they go after them)
  util::StableList<Node, kFirstNodes> nodes;  // nodes point at each other: they never move
  LocationPool locations;
  bool left_out_patterns = false;  // some node lacks its refused "pattern"
};

// What the compiles of a CompileSession share: the nodes of the shared schema parts, keyed by the
// address of the part's value inside its shared block (the same for every schema holding the
// block), their pooled locations (numbered from kSessionLocation) and the blocks themselves, held
// so those addresses stay theirs. Compiles on several threads use it at once: each compiles the
// shared parts it does not find into a part of its own and publishes it when it succeeds, under
// the session's lock; what is published is found without a lock. A compile that meets a part
// another one is making waits for it to be published (see `Making`). Two compiles that still make
// one part both (the later one to begin met it first) keep it apart: the later one to finish
// compiles again, finding the other's part, and after a few such rounds keeps its own copy beside
// the other (the same nodes and texts: what a validator reports does not depend on which copy it
// uses).
class Session final : public SessionLocations {
 public:
  explicit Session(std::shared_ptr<LocationInterner> interner);

  // Ties the session to the options of its first compile; false for other options.
  bool serves(const Options& options);
  const std::shared_ptr<LocationInterner>& interner() const { return interner_; }
  // Every shared node's resource: the default base URI, no anchors.
  const Resource* resource() const { return &resource_; }
  // The published node of a shared value, or null.
  Node* node(const json::Value& value) const { return nodes_.find(&value, nullptr); }
  // How deep `value` nests (0 for a scalar, 1 for an object of scalars), for a value the session
  // holds; computed once.
  std::size_t nesting(const json::Value& value);
  // A number for a new shared location: distinct across the compiles of every thread.
  std::uint32_t take_number() {
    return kSessionLocation | next_number_.fetch_add(1, std::memory_order_relaxed);
  }
  // A compile making new shared nodes, from its first one until it has published them or given
  // up. Makings are numbered as they begin, and a compile waits only for an earlier one (or, not
  // making any yet, for any): no two ever wait for each other.
  class Making {
   public:
    explicit Making(std::uint64_t order) : order_(order) {}
    std::uint64_t order() const { return order_; }
    void finish() {
      finished_.store(true, std::memory_order_release);
      finished_.notify_all();
    }
    void await() const { finished_.wait(false, std::memory_order_acquire); }

   private:
    const std::uint64_t order_;
    std::atomic<bool> finished_{false};
  };
  // A new making, after every earlier one; the session keeps it.
  Making& begin_making();
  // Says that `maker` is making the node of `value`.
  void announce(const json::Value& value, Making& maker);
  // The first compile that said it makes the node of `value`, or null.
  Making* maker(const json::Value& value) const { return makers_.find(&value, nullptr); }
  // Keeps what a compile made (`made`: each of the part's nodes by the value it compiles), unless
  // another compile published one of the same parts first (false: `part` is left to the caller)
  // and `keep_copies` is false. `blocks`: the shared blocks the compile met (inside its schema,
  // alive while it compiles), each held here unless it is already.
  bool publish(std::unique_ptr<SessionPart>& part, std::span<const std::pair<const json::Value*, Node*>> made,
               std::span<const json::Value* const> blocks, bool keep_copies);
  // What the meta-schema checks of the draft learned about the shared parts.
  CheckMemo& check_memo(Draft draft) { return check_memos_[draft == Draft::draft4 ? 0 : 1]; }
  // Whether a published node compiled without its refused "pattern".
  bool left_out_patterns() const { return left_out_patterns_.load(std::memory_order_acquire); }
  // The nesting (see wait_check.h) of a shared value that a wait check found safe, or 0.
  std::uint32_t safe_nesting(const json::Value& value) const { return safe_.find(&value, 0); }
  // Keeps what a wait check found safe, each value with its nesting; `blocks`: the shared blocks they
  // are in, each held here unless it is already, so that the values stay where they are.
  void note_safe(std::span<const std::pair<const json::Value*, std::uint32_t>> values,
                 std::span<const json::Value* const> blocks);

  void for_each_number(const std::string_view& text,
                       const std::function<void(std::uint32_t)>& each) const override;

 private:
  // Holds each block not held yet, so that the values inside it stay where they are. Under `mutex_`.
  void hold_blocks(std::span<const json::Value* const> blocks);

  const std::shared_ptr<LocationInterner> interner_;  // holds the texts of every compile of the session
  Resource resource_;
  std::atomic<const Options*> options_{nullptr};
  std::atomic<std::uint32_t> next_number_{0};
  std::atomic<bool> left_out_patterns_{false};
  std::mutex mutex_;  // publishing
  std::vector<std::unique_ptr<SessionPart>> parts_;
  util::FlatTable<const void*, bool> held_blocks_;  // under the lock
  std::vector<json::Value> holds_;
  // Read without the lock: every layout of the load looks up each of its texts' numbers here
  // (by the address of the interned text).
  util::AddressTable<Node*> nodes_;
  util::AddressTable<std::uint32_t> numbers_;
  CheckMemo check_memos_[2];  // draft 4, draft 2020-12
  std::mutex making_mutex_;   // adding to `makings_` and `makers_`
  util::StableList<Making, 4> makings_;
  util::AddressTable<Making*> makers_;  // read without the lock
  std::mutex nesting_mutex_;            // adding to `nestings_`
  util::AddressTable<std::size_t> nestings_;
  util::AddressTable<std::uint32_t> safe_;  // added under `mutex_`, read without it
};

// The caller's keywords of some options, found by name: the last one registered under a name, as
// a later registration replaces an earlier one. Most names are told apart from them all by their
// length or first byte, without a comparison.
class CustomKeywords {
 public:
  explicit CustomKeywords(const Options& options) : options_(options) {
    for (const CustomKeyword& keyword : options.keywords) {
      lengths_ |= std::uint64_t{1} << std::min<std::size_t>(keyword.name.size(), 63);
      if (!keyword.name.empty())
        firsts_ |= std::uint64_t{1} << (static_cast<unsigned char>(keyword.name[0]) & 63);
    }
  }

  const CustomKeyword* find(std::string_view name) const {
    if (((lengths_ >> std::min<std::size_t>(name.size(), 63)) & 1) == 0) return nullptr;
    if (!name.empty() && ((firsts_ >> (static_cast<unsigned char>(name[0]) & 63)) & 1) == 0) return nullptr;
    const CustomKeyword* found = nullptr;
    for (const CustomKeyword& keyword : options_.keywords) {
      if (keyword.name == name) found = &keyword;
    }
    return found;
  }

 private:
  const Options& options_;
  std::uint64_t lengths_ = 0;  // bit n: a name n bytes long (63: that long or longer)
  std::uint64_t firsts_ = 0;   // bit n: a name whose first byte's low six bits are n
};

struct Compiled {
  Draft draft = Draft::draft2020_12;
  std::shared_ptr<const json::Value> schema;  // nodes point into it
  util::StableList<Resource, 1> resources;    // nodes point at theirs
  KeywordArena keywords;                      // the nodes' keywords (before the nodes: they go after them)
  util::StableList<Node, kFirstNodes> nodes;  // nodes point at each other: they never move
  const Node* root = nullptr;
  bool track_scope = false;  // some "$dynamicRef" needs the dynamic scope
  // Every location the nodes report (the nodes' handles point into it), its texts held by the
  // interner.
  std::shared_ptr<LocationInterner> interner;
  LocationPool locations;
  // The session whose shared nodes this schema uses, if it uses any.
  std::shared_ptr<const Session> session;
  bool left_out_patterns = false;  // see Validator::left_out_patterns
};

// Compiles without the meta-schema check (the caller runs it first). With a session, the shared
// parts of the schema are compiled into it, or taken from it, and the texts go to its interner.
Result<std::shared_ptr<const Compiled>, BuildError> compile_schema(
    std::shared_ptr<const json::Value> schema, const Options& options,
    std::shared_ptr<LocationInterner> interner, const std::shared_ptr<Session>& session = nullptr);

// A meta-schema (no session): its references to its own root consult the meta-schema check's
// memo of the thread (see CheckMemo).
Result<std::shared_ptr<const Compiled>, BuildError> compile_metaschema(const json::Value& schema,
                                                                       const Options& options);

}  // namespace vt::jsonschema::internal
