// A list whose items never move: the first few inside the list itself, the rest in blocks each
// twice the size of the one before. A compiled schema keeps its nodes and locations in such
// lists: most schemas of a document are small, and their items then cost no allocation beyond
// the one of the compiled form holding the list.
#pragma once

#include <bit>
#include <cstddef>
#include <iterator>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace vt::util {

template <typename T, std::size_t kFirst>
class StableList {
  static_assert(kFirst > 0 && (kFirst & (kFirst - 1)) == 0, "the first block holds a power of two items");

 public:
  StableList() = default;
  StableList(const StableList&) = delete;
  StableList& operator=(const StableList&) = delete;
  ~StableList() {
    for (std::size_t i = size_; i > 0; --i) at(i - 1).~T();
    for (std::byte* block : blocks_) {
      ::operator delete (block, std::align_val_t{alignof(T)});
    }
  }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    const auto [block, offset] = place_of(size_);
    if (block > blocks_.size()) {
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(static_cast<std::byte*>(
          ::operator new (sizeof(T) * (kFirst << block), std::align_val_t{alignof(T)})));
    }
    T* item = new (slot(block, offset)) T(std::forward<Args>(args)...);
    ++size_;
    return *item;
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t index) { return at(index); }
  const T& operator[](std::size_t index) const { return const_cast<StableList*>(this)->at(index); }

  template <bool kConst>
  class Iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<kConst, const T*, T*>;
    using reference = std::conditional_t<kConst, const T&, T&>;
    using List = std::conditional_t<kConst, const StableList, StableList>;

    Iterator() = default;
    Iterator(List* list, std::size_t index) : list_(list), index_(index) {}
    reference operator*() const { return (*list_)[index_]; }
    pointer operator->() const { return &(*list_)[index_]; }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++index_;
      return before;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    List* list_ = nullptr;
    std::size_t index_ = 0;
  };
  using iterator = Iterator<false>;
  using const_iterator = Iterator<true>;

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size_}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }

 private:
  // The block of item `index` (0: the items inside the list) and its place in that block.
  static std::pair<std::size_t, std::size_t> place_of(std::size_t index) {
    const std::size_t scaled = index / kFirst + 1;
    const auto block = static_cast<std::size_t>(std::bit_width(scaled) - 1);
    return {block, index - kFirst * ((std::size_t{1} << block) - 1)};
  }
  void* slot(std::size_t block, std::size_t offset) {
    std::byte* base = block == 0 ? first_ : blocks_[block - 1];
    return base + offset * sizeof(T);
  }
  T& at(std::size_t index) {
    const auto [block, offset] = place_of(index);
    return *std::launder(static_cast<T*>(slot(block, offset)));
  }

  alignas(T) std::byte first_[sizeof(T) * kFirst];
  std::vector<std::byte*> blocks_;  // block n + 1 holds kFirst << (n + 1) items
  std::size_t size_ = 0;
};

}  // namespace vt::util
