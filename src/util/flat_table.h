// A table for one thread's own bookkeeping (the nodes a compile made, the nodes a hydration met,
// the blocks one schema's layout holds): open addressing in one allocation, no removals, so it
// needs none of the node per entry that a hash map of the standard library allocates. The hash
// is spread by its high bits, so a multiplied address or number serves as one (`AddressHash`,
// `NumberHash`).
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

namespace vt::util {

// Addresses are aligned: Fibonacci hashing moves their varying bits to the top.
struct AddressHash {
  std::uint64_t operator()(const void* address) const noexcept {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address)) * 0x9E3779B97F4A7C15ULL;
  }
};

// Numbers (entry numbers, report numbers) spread the same way.
struct NumberHash {
  std::uint64_t operator()(std::uint64_t number) const noexcept { return number * 0x9E3779B97F4A7C15ULL; }
};

template <typename Key, typename Mapped, typename Hash = AddressHash>
class FlatTable {
 public:
  // Room for `count` entries without growing.
  void reserve(std::size_t count) {
    const std::size_t wanted = std::bit_ceil(count * 2 < kFirstSlots ? kFirstSlots : count * 2);
    if (wanted > slots_.size()) rehash(wanted);
  }

  // The value of `key`, made from `mapped` when the key is new (second: whether it is). The
  // pointer is valid until the next insertion.
  std::pair<Mapped*, bool> try_emplace(const Key& key, Mapped mapped) {
    if ((count_ + 1) * 2 > slots_.size()) rehash(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    Slot& slot = slot_for(key);
    if (slot.used) return {&slot.mapped, false};
    slot.key = key;
    slot.mapped = std::move(mapped);
    slot.used = true;
    ++count_;
    return {&slot.mapped, true};
  }

  // The value of `key`, or null. Valid until the next insertion.
  Mapped* find(const Key& key) {
    if (count_ == 0) return nullptr;
    Slot& slot = slot_for(key);
    return slot.used ? &slot.mapped : nullptr;
  }
  const Mapped* find(const Key& key) const { return const_cast<FlatTable*>(this)->find(key); }
  bool contains(const Key& key) const { return find(key) != nullptr; }

  // Empties the table, keeping its room unless that is more than `kept` slots or well beyond what
  // the entries held needed (emptying costs as much as the room kept).
  void clear(std::size_t kept) {
    if (slots_.size() > kept || slots_.size() > 8 * std::max(count_, kFirstSlots)) {
      *this = FlatTable();
      return;
    }
    if (count_ != 0) {
      if constexpr (std::is_scalar_v<Key> && std::is_scalar_v<Mapped>) {
        std::memset(static_cast<void*>(slots_.data()), 0, slots_.size() * sizeof(Slot));  // all zero: unused
      } else {
        std::fill(slots_.begin(), slots_.end(), Slot{});
      }
    }
    count_ = 0;
  }

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

 private:
  struct Slot {
    Key key{};
    Mapped mapped{};
    bool used = false;
  };
  static constexpr std::size_t kFirstSlots = 16;

  // The slot holding `key`, or the free one where it would go (the table is never full).
  Slot& slot_for(const Key& key) {
    for (std::size_t at = static_cast<std::size_t>(Hash{}(key) >> shift_);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (!slot.used || slot.key == key) return slot;
    }
  }

  void rehash(std::size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    for (Slot& slot : old) {
      if (slot.used) slot_for(slot.key) = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 63;
  std::size_t count_ = 0;
};

}  // namespace vt::util
