// A table for one thread's own bookkeeping (the nodes a compile made, the nodes a hydration met,
// the blocks one schema's layout holds): open addressing in one allocation, no removals, so it
// needs none of the node per entry that a hash map of the standard library allocates. The hash
// is spread by its high bits, so a multiplied address or number serves as one (`AddressHash`,
// `NumberHash`). Each slot bears the number of the filling it was written in, so emptying the
// table costs nothing whatever its room: the next filling's number makes every slot unused.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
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
    if (slot.filling == filling_) return {&slot.mapped, false};
    slot.key = key;
    slot.mapped = std::move(mapped);
    slot.filling = filling_;
    ++count_;
    return {&slot.mapped, true};
  }

  // The value of `key`, or null. Valid until the next insertion.
  Mapped* find(const Key& key) {
    if (count_ == 0) return nullptr;
    Slot& slot = slot_for(key);
    return slot.filling == filling_ ? &slot.mapped : nullptr;
  }
  const Mapped* find(const Key& key) const { return const_cast<FlatTable*>(this)->find(key); }
  bool contains(const Key& key) const { return find(key) != nullptr; }

  // Empties the table, keeping its room unless that is more than `kept` slots.
  void clear(std::size_t kept) {
    if (slots_.size() > kept) {
      *this = FlatTable();
      return;
    }
    if (count_ != 0 && ++filling_ == 0) {
      // Numbers run out once in four billion fillings: every slot is marked unused again.
      std::fill(slots_.begin(), slots_.end(), Slot{});
      filling_ = 1;
    }
    count_ = 0;
  }

  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }

 private:
  // Used when `filling` is the table's: 0, that of no filling, for a slot never written.
  struct Slot {
    Key key{};
    Mapped mapped{};
    std::uint32_t filling = 0;
  };
  static constexpr std::size_t kFirstSlots = 16;

  // The slot holding `key`, or the free one where it would go (the table is never full).
  Slot& slot_for(const Key& key) {
    for (std::size_t at = static_cast<std::size_t>(Hash{}(key) >> shift_);; at = (at + 1) & mask_) {
      Slot& slot = slots_[at];
      if (slot.filling != filling_ || slot.key == key) return slot;
    }
  }

  void rehash(std::size_t size) {
    std::vector<Slot> old(size);
    old.swap(slots_);
    mask_ = size - 1;
    shift_ = 64 - static_cast<unsigned>(std::countr_zero(size));
    const std::uint32_t was = filling_;
    filling_ = 1;  // the new slots were never written
    for (Slot& slot : old) {
      if (slot.filling != was) continue;
      Slot& moved = slot_for(slot.key);
      moved = std::move(slot);
      moved.filling = filling_;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 63;
  std::size_t count_ = 0;
  std::uint32_t filling_ = 1;
};

}  // namespace vt::util
