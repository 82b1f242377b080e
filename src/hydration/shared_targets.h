// The copies of reference targets that the hydrations against one document share, and what
// each target reaches, kept once per load.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "hydration/reference_target.h"
#include "json/value.h"
#include "util/kept_by_address.h"

namespace vt::hydration {

// The copies of reference targets that the hydrations against one document share: a target is
// copied once, and every fragment that needs it holds that copy shared (see json::Value::shared).
// Safe to use from several threads at once; the document must outlive it.
//
// It also remembers, per target, every target the target reaches through its own references (its
// closure), so a definition behind many fragments has its chain of references walked once.
class SharedTargets {
 public:
  SharedTargets();
  ~SharedTargets();
  SharedTargets(const SharedTargets&) = delete;
  SharedTargets& operator=(const SharedTargets&) = delete;

  // The shared copy of the target of `document` (scalars are plain copies): where the target lies
  // in the document's arena, a block standing for it in place that holds the document.
  json::Value copy_of(const json::Value& document, const json::Value& target);

  // What a target reaches (below).
  struct Reach;
  // The reach kept for the target of `document`, or null.
  const Reach* reach_of(const json::Value& document, const json::Value& target);
  // Keeps `reach` unless one was kept meanwhile; the kept one.
  const Reach* keep_reach(const json::Value& target, std::unique_ptr<Reach> reach);

  // The members a fragment takes for the targets `nodes` (in the order they are placed), each
  // member held shared: fragments that take the same targets, whichever target led them there,
  // hold one block per member. Null when none is kept.
  const json::Value* mirror_of(const std::vector<const json::Value*>& nodes);
  // Keeps `mirror` for `nodes` unless one was kept meanwhile; the kept one.
  const json::Value* keep_mirror(std::vector<const json::Value*> nodes, json::Value mirror);

 private:
  struct Mirror;
  // Under `mutex_`.
  const json::Value* find_mirror(std::uint64_t hash, const std::vector<const json::Value*>& nodes) const;
  // The copies and the reaches, by target: each is kept once and never replaced or erased while
  // the targets live, so the loading threads find them without a lock; adding takes `mutex_`.
  std::mutex mutex_;
  util::KeptByAddress<json::Value> copies_;
  util::KeptByAddress<Reach> reaches_;
  // The mirrors by the hash of their targets; a kept one stays where it is while the targets live.
  std::unordered_multimap<std::uint64_t, std::unique_ptr<Mirror>> mirrors_;
};

// The references within one target's own members (not through them): each target once, or the
// mark that one of them is broken. Read once per target and load; a fragment's reach is then the
// closure of these, taken without walking any target again.
struct SharedTargets::Reach {
  const json::Value* document = nullptr;
  bool broken = false;
  bool fragile = false;  // a reference of its own is (ReferenceLocator::fragile)
  std::vector<const json::Value*> nodes;
  std::vector<TargetPath> paths;  // of each node, in the same order
  // Every target that a fragment whose references all lead to this one takes, in the order its
  // mirror places them, those another one encloses left out: found by the first such fragment,
  // kept for the next ones. Null until then. The targets that reach this one and that it reaches
  // take the same, so they are given the same closure when it is found (owned by the reach it
  // was found for).
  struct Closure {
    TargetPath path;  // of this target
    std::vector<Target> targets;
    // The members the fragment takes, each held shared, as the shared targets keep them; null
    // where a target is no block of its own (a scalar copy), which then goes in as it is.
    const json::Value* mirror = nullptr;
    bool fragile = false;  // a reference of the targets is (ReferenceLocator::fragile)
  };
  mutable std::atomic<const Closure*> closure{nullptr};
  mutable std::unique_ptr<const Closure> owned;  // set once, by the thread that found it

  Reach() = default;
  Reach(const Reach&) = delete;
  Reach& operator=(const Reach&) = delete;
  ~Reach() = default;
};

}  // namespace vt::hydration
