// Belongs to the compiler unit (compiler.h).
// A map from addresses to small values for one compile's own bookkeeping (the subschemas it
// indexed, the nodes it made, the shared blocks it met): one thread, no removals, so an open
// addressed table in one allocation serves it without the node per entry that a hash map of
// the standard library allocates.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace vt::jsonschema::internal {

template <typename V>
class AddressMap {
 public:
  // Room for `count` entries without growing.
  void reserve(std::size_t count) {
    const std::size_t wanted = std::bit_ceil(count * 2 < kFirstSlots ? kFirstSlots : count * 2);
    if (wanted > slots_.size()) rehash(wanted);
  }

  // The value of `key`, or null. Valid until the next insertion.
  V* find(const void* key) {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = slot_of(key);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.first == key) return &slot.second;
      if (slot.first == nullptr) return nullptr;
    }
  }
  bool contains(const void* key) { return find(key) != nullptr; }

  // The value of `key`, made from `value` if the key is new (second: whether it is). The
  // pointer is valid until the next insertion.
  std::pair<V*, bool> try_emplace(const void* key, V value) {
    if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    for (std::size_t at = slot_of(key);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.first == key) return {&slot.second, false};
      if (slot.first == nullptr) {
        slot.first = key;
        slot.second = std::move(value);
        ++count_;
        return {&slot.second, true};
      }
    }
  }

 private:
  using Slot = std::pair<const void*, V>;
  static constexpr std::size_t kFirstSlots = 16;

  std::size_t slot_of(const void* key) const {
    // Addresses are aligned: Fibonacci hashing spreads their high bits over the table.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ULL) >> shift_);
  }

  void rehash(std::size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (Slot& slot : old) {
      if (slot.first == nullptr) continue;
      std::size_t at = slot_of(slot.first);
      while (slots_[at].first != nullptr) at = (at + 1) & mask_;
      slots_[at] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::size_t count_ = 0;
};

}  // namespace vt::jsonschema::internal
