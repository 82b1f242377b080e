/*
 * Holds per-document caches that hydrations share: one copy per target, one reach per target, and
 * mirrors keyed by the ordered list of target nodes. Lookups in copies_ and reaches_ run without
 * the lock, and every addition takes mutex_ and looks again, so the first entry kept wins and
 * every caller gets that one back. Mirrors are searched only under the lock. Every entry is held
 * by unique_ptr, so the pointers handed out stay valid as the containers grow.
 */
#include "hydration/shared_targets.h"

#include <cstdint>
#include <utility>

namespace vt::hydration {

using json::Value;

// The members kept for one list of targets.
struct SharedTargets::Mirror {
  std::uint64_t hash;
  std::vector<const Value*> nodes;
  Value members;
};

SharedTargets::SharedTargets() = default;
SharedTargets::~SharedTargets() = default;

const SharedTargets::Reach* SharedTargets::reach_of(const Value& document, const Value& target) {
  const Reach* kept = reaches_.find(&target);
  // A reach kept for this target address under another document is not returned, so that caller
  // gets null and walks the target itself.
  return kept != nullptr && kept->document == &document ? kept : nullptr;
}

const SharedTargets::Reach* SharedTargets::keep_reach(const Value& target, std::unique_ptr<Reach> reach) {
  std::lock_guard lock(mutex_);
  // Another thread may have kept a reach since the caller's reach_of; that one is returned and
  // `reach` is dropped.
  if (const Reach* kept = reaches_.find(&target)) return kept;
  return reaches_.add(&target, std::move(reach));
}

namespace {

std::uint64_t hash_nodes(const std::vector<const Value*>& nodes) {
  // Seeded with the count, then each address is folded in turn, so order counts: {a, b} and {b, a}
  // usually hash apart.
  std::uint64_t hash = nodes.size();
  for (const Value* node : nodes)
    hash = (hash ^ reinterpret_cast<std::uintptr_t>(node)) * 0x9E3779B97F4A7C15ULL;
  return hash;
}

}  // namespace

const Value* SharedTargets::find_mirror(std::uint64_t hash, const std::vector<const Value*>& nodes) const {
  auto [first, last] = mirrors_.equal_range(hash);
  for (auto it = first; it != last; ++it) {
    // Equal hashes are not enough: the node lists are compared in full, so a collision moves on to
    // the next mirror.
    if (it->second->nodes == nodes) return &it->second->members;
  }
  return nullptr;
}

const Value* SharedTargets::mirror_of(const std::vector<const Value*>& nodes) {
  // Hashed before the lock is taken, so only the search is done under it.
  const std::uint64_t hash = hash_nodes(nodes);
  std::lock_guard lock(mutex_);
  return find_mirror(hash, nodes);
}

const Value* SharedTargets::keep_mirror(std::vector<const Value*> nodes, Value mirror) {
  const std::uint64_t hash = hash_nodes(nodes);
  std::lock_guard lock(mutex_);
  if (const Value* kept = find_mirror(hash, nodes)) return kept;
  auto kept = std::make_unique<Mirror>(Mirror{hash, std::move(nodes), std::move(mirror)});
  // The Mirror sits behind a unique_ptr, so the members returned stay put when the multimap
  // rehashes.
  return &mirrors_.emplace(hash, std::move(kept))->second->members;
}

Value SharedTargets::copy_of(const Value& document, const Value& target) {
  if (const Value* kept = copies_.find(&target)) return *kept;
  // Made without the lock: a large target copied does not hold up the other threads' hydrations.
  auto copy = std::make_unique<Value>(Value::shared_within(document, target));
  std::lock_guard lock(mutex_);
  // Looked up again under the lock: if another thread added a copy since the first look, that copy
  // is returned and this one is dropped, so every caller holds the same copy.
  if (const Value* kept = copies_.find(&target)) return *kept;
  return *copies_.add(&target, std::move(copy));
}

}  // namespace vt::hydration
