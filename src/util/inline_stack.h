// A stack whose first items live inside itself: a walk that keeps one in its frame allocates
// nothing for the small values and schemas that are nearly all there is, and a deep or wide one
// spills the rest onto the heap.
#pragma once

#include <cstddef>
#include <new>
#include <utility>
#include <vector>

namespace vt::util {

template <typename T, std::size_t N>
class InlineStack {
 public:
  InlineStack() = default;
  InlineStack(const InlineStack&) = delete;
  InlineStack& operator=(const InlineStack&) = delete;
  ~InlineStack() {
    while (local_ != 0) local(--local_)->~T();
  }

  bool empty() const { return local_ == 0 && spilled_.empty(); }
  // The items past the inside ones are taken first, so the inside ones only make room once
  // those are gone: the order is the order of a single stack.
  void push(T item) {
    if (local_ < N && spilled_.empty()) {
      ::new (local(local_)) T(std::move(item));
      ++local_;
    } else {
      spilled_.push_back(std::move(item));
    }
  }
  // The item pushed last, taken off; the stack is not empty.
  T pop() {
    if (!spilled_.empty()) {
      T item = std::move(spilled_.back());
      spilled_.pop_back();
      return item;
    }
    T* top = local(--local_);
    T item = std::move(*top);
    top->~T();
    return item;
  }

 private:
  T* local(std::size_t i) { return std::launder(reinterpret_cast<T*>(storage_ + i * sizeof(T))); }

  alignas(T) unsigned char storage_[N * sizeof(T)];
  std::size_t local_ = 0;
  std::vector<T> spilled_;
};

}  // namespace vt::util
