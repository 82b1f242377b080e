/*
 * Takes the per-object borrow flag for shared or exclusive use: a shared borrow raises the count
 * by one unless an exclusive borrow holds it (-1), and an exclusive one turns 0 into -1 in a
 * single attempt, failing at once otherwise.
 */
#include "python/borrow.h"

#include "util/invariant.h"

namespace vt::python {

PyResult<SharedBorrow> SharedBorrow::acquire(BorrowFlag& flag) {
  std::int64_t seen = flag.state_.load(std::memory_order_acquire);
  while (true) {
    // A compare-exchange that loses reloads `seen`, so this check runs again on the latest value.
    if (seen == -1) return runtime_error("Already mutably borrowed");
    // A lost race only means another shared borrow came or went: retry with the new count.
    if (flag.state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel, std::memory_order_acquire)) {
      return SharedBorrow(&flag);
    }
  }
}

bool ExclusiveBorrow::try_take(BorrowFlag& flag) {
  // Only an unborrowed flag is taken: with two shared borrows (state 2) the exchange fails and the
  // caller reports "Already borrowed".
  std::int64_t expected = 0;
  return flag.state_.compare_exchange_strong(expected, -1, std::memory_order_acq_rel, std::memory_order_acquire);
}

PyResult<ExclusiveBorrow> ExclusiveBorrow::acquire(BorrowFlag& flag) {
  if (!try_take(flag)) return runtime_error("Already borrowed");
  return ExclusiveBorrow(&flag);
}

ExclusiveBorrow ExclusiveBorrow::acquire_or_panic(BorrowFlag& flag) {
  if (!try_take(flag)) invariant_failed("Already borrowed");
  return ExclusiveBorrow(&flag);
}

}  // namespace vt::python
