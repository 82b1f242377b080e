// The per-object borrow flag: the only synchronisation of the Python objects of this module.
// A call that meets a conflicting borrow fails at once; nothing ever waits for a borrow.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "python/error.h"
#include "python/surface.h"  // BorrowKind

namespace vt::python {

// 0 not borrowed, n > 0 n shared borrows, -1 one exclusive borrow.
class BorrowFlag {
 private:
  friend class SharedBorrow;
  friend class ExclusiveBorrow;
  std::atomic<std::int64_t> state_{0};
};

// Held for the duration of a call; released when destroyed, on every path.
class SharedBorrow {
 public:
  // RuntimeError "Already mutably borrowed" while an exclusive borrow is held.
  static PyResult<SharedBorrow> acquire(BorrowFlag& flag);

  SharedBorrow(SharedBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() {
    if (flag_ != nullptr) flag_->state_.fetch_sub(1, std::memory_order_release);
  }

 private:
  explicit SharedBorrow(BorrowFlag* flag) : flag_(flag) {}
  BorrowFlag* flag_;
};

class ExclusiveBorrow {
 public:
  // RuntimeError "Already borrowed" while any borrow is held.
  static PyResult<ExclusiveBorrow> acquire(BorrowFlag& flag);
  // For recordings made by hooks, wrappers and awaitables: there a conflict is a broken
  // invariant (vt::InvariantError "Already borrowed"), which reaches Python as the panic
  // exception.
  static ExclusiveBorrow acquire_or_panic(BorrowFlag& flag);

  ExclusiveBorrow(ExclusiveBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) flag_->state_.store(0, std::memory_order_release);
  }

 private:
  explicit ExclusiveBorrow(BorrowFlag* flag) : flag_(flag) {}
  static bool try_take(BorrowFlag& flag);
  BorrowFlag* flag_;
};

}  // namespace vt::python
