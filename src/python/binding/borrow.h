// The per-object borrow flag: the only synchronisation of the Python objects of this module.
// A call the user makes fails at once on a conflicting borrow. Only a recording that nobody asked
// for (a hook, a method wrapper, an awaitable) waits, and only for a map that another thread
// holds: it cannot report a busy map to the code that sent the request.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

#include "python/binding/error.h"
#include "python/binding/surface.h"  // BorrowKind

namespace vt::python {

// 0 not borrowed, n > 0 n shared borrows, -1 one exclusive borrow.
class BorrowFlag {
 public:
  // Whether the calling thread holds a borrow of this flag, shared or exclusive.
  bool held_by_this_thread() const;

 private:
  friend class SharedBorrow;
  friend class ExclusiveBorrow;
  // After a release that freed the flag: wakes the threads waiting for it, if any.
  void wake_waiters() const noexcept;
  std::atomic<std::int64_t> state_{0};
  // Threads parked until the flag is free (ExclusiveBorrow::acquire_for_recording): a release
  // wakes them only when there are some.
  std::atomic<std::uint32_t> waiters_{0};
};

// Held for the duration of a call; released when destroyed, on every path. The thread that takes
// a borrow releases it, and knows meanwhile that it holds it (held_by_this_thread).
class SharedBorrow {
 public:
  // RuntimeError "Already mutably borrowed" while an exclusive borrow is held.
  static PyResult<SharedBorrow> acquire(BorrowFlag& flag);

  SharedBorrow(SharedBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  SharedBorrow& operator=(SharedBorrow&&) = delete;
  ~SharedBorrow() {
    if (flag_ != nullptr) release();
  }

 private:
  explicit SharedBorrow(BorrowFlag* flag) : flag_(flag) {}
  void release() noexcept;
  BorrowFlag* flag_;
};

// What a recording does when another thread holds the map.
enum class WhenBusy : std::uint8_t {
  fail,  // a plugin's `record`, a call the user makes: RuntimeError "Already borrowed" at once
  wait,  // hooks, wrappers and awaitables: wait until the map is free, then record
};

// How long a recording waits for a map that another thread holds: far longer than a report of a
// large document keeps it. A map held longer than that is held by something that does not end.
inline constexpr std::chrono::minutes kLongestRecordingWait{5};

class ExclusiveBorrow {
 public:
  // RuntimeError "Already borrowed" while any borrow is held.
  static PyResult<ExclusiveBorrow> acquire(BorrowFlag& flag);
  // For recordings into a map by plugins, hooks, wrappers and awaitables. A borrow that this
  // thread holds already (a request sent from Python code the map is reading) is a broken
  // invariant: waiting would never end, so it is the panic exception "Already borrowed" at once.
  // A borrow held by another thread fails or is waited for as `when_busy` says. The wait detaches
  // the thread from the interpreter, so the holder and the collector run meanwhile; it ends with
  // the panic exception after kLongestRecordingWait, or with the exception of a signal handler
  // (KeyboardInterrupt), and then nothing is borrowed.
  static PyResult<ExclusiveBorrow> acquire_for_recording(BorrowFlag& flag, WhenBusy when_busy);

  ExclusiveBorrow(ExclusiveBorrow&& other) noexcept : flag_(std::exchange(other.flag_, nullptr)) {}
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(ExclusiveBorrow&&) = delete;
  ~ExclusiveBorrow() {
    if (flag_ != nullptr) release();
  }

 private:
  explicit ExclusiveBorrow(BorrowFlag* flag) : flag_(flag) {}
  void release() noexcept;
  static PyResult<ExclusiveBorrow> wait_for(BorrowFlag& flag);
  BorrowFlag* flag_;
};

}  // namespace vt::python
