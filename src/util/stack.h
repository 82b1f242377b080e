// Room left on the current thread's stack. Walks whose depth follows outside input (documents,
// schemas, bodies) check it at every level besides their fixed depth limits: a thread started
// with a small stack (`threading.stack_size`) then gets the walk's too-deep outcome instead of a
// crash.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vt::util {

// What a walk keeps in hand below its last check: the frames down to the next check, and the
// library calls (allocation, PCRE2, formatting) made on the way.
inline constexpr std::size_t kStackReserve = 64 * 1024;

// Bytes between the caller's frame and the end of this thread's stack; the largest size_t when
// the platform does not tell where the stack ends.
std::size_t stack_left();

// True when less than `kStackReserve` is left.
inline bool stack_nearly_exhausted() { return stack_left() < kStackReserve; }

// The address below which a frame has less than `kStackReserve` of this thread's stack left; 0
// when the platform does not tell. A walk that checks at every level asks once and compares its
// frame's address with it from then on (`frame_below`).
std::uintptr_t stack_reserve_floor();

// Whether the calling frame lies below `floor` (a `stack_reserve_floor()` of this thread).
inline bool frame_below(std::uintptr_t floor) {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0)) < floor;
}

}  // namespace vt::util
