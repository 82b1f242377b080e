#include "python/binding/borrow.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "util/invariant.h"

namespace vt::python {

namespace {

// The flags the calling thread holds, innermost last. Room for one more is made before a flag is
// taken, so noting it afterwards cannot fail and leave it taken unnoted.
thread_local std::vector<const BorrowFlag*> held_flags;

void make_room_to_note() {
  if (held_flags.size() == held_flags.capacity()) held_flags.reserve(held_flags.size() * 2 + 8);
}

void note_held(const BorrowFlag* flag) noexcept { held_flags.push_back(flag); }

void forget_held(const BorrowFlag* flag) noexcept {
  auto innermost = std::find(held_flags.rbegin(), held_flags.rend(), flag);
  if (innermost != held_flags.rend()) held_flags.erase(std::next(innermost).base());
}

// Where threads park until a flag is freed. Flags share rooms by address: a release wakes every
// thread of its room, and those waiting for another flag go back to sleep. Never destroyed: a
// thread may still wait while the process exits.
struct WaitingRoom {
  std::mutex mutex;
  std::condition_variable freed;
};

constexpr std::size_t kWaitingRooms = 64;

WaitingRoom& room_of(const BorrowFlag& flag) {
  static WaitingRoom* const rooms = new WaitingRoom[kWaitingRooms];
  return rooms[(reinterpret_cast<std::uintptr_t>(&flag) / alignof(BorrowFlag)) % kWaitingRooms];
}

// How often a waiting thread comes back to the interpreter, so that the main thread runs its
// signal handlers (Ctrl-C) while it waits.
constexpr std::chrono::milliseconds kSignalCheckInterval{50};

// The releases and the waiters' attempts are sequentially consistent: a release that frees the
// flag sees a waiter counted before its attempt failed, and wakes it (under the room's mutex, so
// not between the waiter's attempt and its sleep).
bool try_take(std::atomic<std::int64_t>& state) {
  std::int64_t expected = 0;
  return state.compare_exchange_strong(expected, -1, std::memory_order_seq_cst, std::memory_order_seq_cst);
}

}  // namespace

bool BorrowFlag::held_by_this_thread() const {
  return std::find(held_flags.begin(), held_flags.end(), this) != held_flags.end();
}

void BorrowFlag::wake_waiters() const noexcept {
  if (waiters_.load(std::memory_order_seq_cst) == 0) return;
  WaitingRoom& room = room_of(*this);
  { std::lock_guard<std::mutex> lock(room.mutex); }
  room.freed.notify_all();
}

PyResult<SharedBorrow> SharedBorrow::acquire(BorrowFlag& flag) {
  make_room_to_note();
  std::int64_t seen = flag.state_.load(std::memory_order_acquire);
  while (true) {
    if (seen == -1) return runtime_error("Already mutably borrowed");
    // A lost race only means another shared borrow came or went: retry with the new count.
    if (flag.state_.compare_exchange_weak(seen, seen + 1, std::memory_order_acq_rel,
                                          std::memory_order_acquire)) {
      note_held(&flag);
      return SharedBorrow(&flag);
    }
  }
}

void SharedBorrow::release() noexcept {
  forget_held(flag_);
  if (flag_->state_.fetch_sub(1, std::memory_order_seq_cst) == 1) flag_->wake_waiters();
}

PyResult<ExclusiveBorrow> ExclusiveBorrow::acquire(BorrowFlag& flag) {
  make_room_to_note();
  // A flag that recordings wait for is theirs when it is freed: a call retried in a loop (a
  // report after report) would otherwise take it again before a woken recording runs.
  if (flag.waiters_.load(std::memory_order_acquire) != 0 || !try_take(flag.state_)) {
    return runtime_error("Already borrowed");
  }
  note_held(&flag);
  return ExclusiveBorrow(&flag);
}

PyResult<ExclusiveBorrow> ExclusiveBorrow::acquire_for_recording(BorrowFlag& flag, WhenBusy when_busy) {
  if (flag.held_by_this_thread()) invariant_failed("Already borrowed");
  make_room_to_note();
  if (try_take(flag.state_)) {
    note_held(&flag);
    return ExclusiveBorrow(&flag);
  }
  if (when_busy == WhenBusy::fail) return runtime_error("Already borrowed");
  return wait_for(flag);
}

PyResult<ExclusiveBorrow> ExclusiveBorrow::wait_for(BorrowFlag& flag) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kLongestRecordingWait;
  WaitingRoom& room = room_of(flag);
  // Detached: nothing in here may throw (a throw would leave the thread detached).
  auto park_until = [&room, &flag](Clock::time_point until) noexcept {
    std::unique_lock<std::mutex> lock(room.mutex);
    flag.waiters_.fetch_add(1, std::memory_order_seq_cst);
    bool taken = try_take(flag.state_);
    while (!taken && room.freed.wait_until(lock, until) == std::cv_status::no_timeout)
      taken = try_take(flag.state_);
    if (!taken) taken = try_take(flag.state_);
    flag.waiters_.fetch_sub(1, std::memory_order_relaxed);
    return taken;
  };
  while (true) {
    const Clock::time_point until = std::min(deadline, Clock::now() + kSignalCheckInterval);
    PyThreadState* detached = PyEval_SaveThread();
    const bool taken = park_until(until);
    PyEval_RestoreThread(detached);
    if (taken) {
      note_held(&flag);
      return ExclusiveBorrow(&flag);
    }
    if (PyErr_CheckSignals() < 0) return PyError::fetch();
    if (Clock::now() >= deadline) {
      invariant_failed("Already borrowed: another thread held the map for " +
                       std::to_string(kLongestRecordingWait.count()) + " minutes");
    }
  }
}

void ExclusiveBorrow::release() noexcept {
  forget_held(flag_);
  flag_->state_.store(0, std::memory_order_seq_cst);
  flag_->wake_waiters();
}

}  // namespace vt::python
