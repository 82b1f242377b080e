#include "util/stack.h"

#include <pthread.h>

#include <cstdint>
#include <limits>

namespace vt::util {

namespace {

// The lowest address of the thread's stack (stacks grow downwards on every platform built
// for), or 0 when unknown. Asked once per thread: the main thread's answer costs a read of
// /proc/self/maps.
std::uintptr_t stack_low_end() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
  void* address = nullptr;
  std::size_t size = 0;
  int failed = pthread_attr_getstack(&attributes, &address, &size);
  pthread_attr_destroy(&attributes);
  if (failed != 0) return 0;
  return reinterpret_cast<std::uintptr_t>(address);
}

std::uintptr_t thread_stack_low_end() {
  thread_local const std::uintptr_t low_end = stack_low_end();
  return low_end;
}

}  // namespace

std::size_t stack_left() {
  const std::uintptr_t low_end = thread_stack_low_end();
  if (low_end == 0) return std::numeric_limits<std::size_t>::max();
  auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  return here > low_end ? here - low_end : 0;
}

std::uintptr_t stack_reserve_floor() {
  const std::uintptr_t low_end = thread_stack_low_end();
  return low_end == 0 ? 0 : low_end + kStackReserve;
}

}  // namespace vt::util
