// The stack of one walk over a schema: its first items inside itself, so that walking a small
// schema (nearly every one a document holds) allocates nothing, and a deep one spills the rest
// onto the heap. Nested walks each have their own.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace vt::core {

template <typename T, std::size_t Inline = 32>
class WalkStack {
 public:
  bool empty() const { return size_ == 0; }

  void push(T item) {
    if (size_ < Inline) {
      inline_[size_] = item;
    } else {
      spilled_.push_back(item);
    }
    ++size_;
  }

  // The item pushed last, taken off; the stack is not empty.
  T pop() {
    --size_;
    if (size_ < Inline) return inline_[size_];
    T item = spilled_.back();
    spilled_.pop_back();
    return item;
  }

 private:
  std::array<T, Inline> inline_;
  std::size_t size_ = 0;
  std::vector<T> spilled_;  // the items past the first `Inline`, in order
};

}  // namespace vt::core
