// The polarity a reference gives the shared block it leads to, kept once per load.
#pragma once

#include <mutex>
#include <utility>

#include "jcover/keyword_entries.h"
#include "json/value.h"
#include "util/kept_by_address.h"

namespace vt::jcover {

// The polarity a reference gives a shared block whose verdict follows that block's own
// references. It depends on the block alone, and on the blocks its references lead to, which
// are the same in every schema of the load holding it: so it is worked out by the first walk
// meeting it and read by the others. Safe to use from several threads at once: a polarity once
// kept is read without a lock.
class ReferencePolarities {
 public:
  ReferencePolarities() = default;
  ReferencePolarities(const ReferencePolarities&) = delete;
  ReferencePolarities& operator=(const ReferencePolarities&) = delete;

  // The polarity kept for the shared block `target`, or null.
  const Polarity* find(const json::Value& target) const {
    const auto* found = kept_.find(&target.held());
    return found == nullptr ? nullptr : &found->first;
  }
  // Keeps `polarity` for `target` unless one was kept meanwhile.
  void keep(const json::Value& target, Polarity polarity);

 private:
  std::mutex mutex_;  // held to add to `kept_`, which is read without it
  // By the block's held value: the polarity, and the block itself (held, so that its address
  // stays its own).
  util::KeptByAddress<std::pair<Polarity, json::Value>> kept_;
};

}  // namespace vt::jcover
