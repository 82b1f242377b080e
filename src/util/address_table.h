// A table from addresses to small values that one writer at a time adds to, under a lock of the
// owner's, while any number of threads read it without one: for what a load's threads work out
// once and then mostly look up (what a compile session publishes, for one, is looked up by every
// compile and every coverage layout of a load, on every loading thread).
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt::util {

template <typename V>
class AddressTable {
 public:
  AddressTable() = default;
  AddressTable(const AddressTable&) = delete;
  AddressTable& operator=(const AddressTable&) = delete;

  // Adds a pair (a key may have several values). Only one thread at a time: the owner's lock.
  void add(const void* key, V value) {
    if (tables_.empty() || (count_ + 1) * 2 > tables_.back()->mask + 1) grow();
    place(*tables_.back(), key, value);
    ++count_;
  }

  // Calls `each` with every value of `key` published so far, from any thread.
  template <typename F>
  void for_each(const void* key, F&& each) const {
    const Table* table = current_.load(std::memory_order_acquire);
    if (table == nullptr) return;
    for (std::size_t at = slot_of(*table, key);; at = (at + 1) & table->mask) {
      const Slot& slot = table->slots[at];
      const void* held = slot.key.load(std::memory_order_acquire);
      if (held == nullptr) return;
      if (held == key) each(slot.value.load(std::memory_order_relaxed));
    }
  }

  // A value of `key` (its only one, for a key added once), or `none`.
  V find(const void* key, V none) const {
    const Table* table = current_.load(std::memory_order_acquire);
    if (table == nullptr) return none;
    for (std::size_t at = slot_of(*table, key);; at = (at + 1) & table->mask) {
      const Slot& slot = table->slots[at];
      const void* held = slot.key.load(std::memory_order_acquire);
      if (held == nullptr) return none;
      if (held == key) return slot.value.load(std::memory_order_relaxed);
    }
  }

 private:
  // Written once: the value first, then the key with release order, so a reader that sees the
  // key sees its value.
  struct Slot {
    std::atomic<const void*> key{nullptr};  // null: empty
    std::atomic<V> value{};
  };
  // Open addressing, at most half full. A full table is replaced by one twice its size, and the
  // old one is kept for the readers still probing it (at most as much again as the current one).
  struct Table {
    explicit Table(std::size_t size)
        : mask(size - 1), bits(static_cast<unsigned>(std::countr_zero(size))), slots(new Slot[size]) {}
    std::size_t mask;
    unsigned bits;
    std::unique_ptr<Slot[]> slots;
  };
  static constexpr std::size_t kInitialSlots = 64;

  static std::size_t slot_of(const Table& table, const void* key) {
    // Addresses are aligned: Fibonacci hashing spreads their high bits over the table.
    return static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(key) * 0x9E3779B97F4A7C15ULL) >>
                                    (64 - table.bits));
  }

  static void place(const Table& table, const void* key, V value) {
    std::size_t at = slot_of(table, key);
    while (table.slots[at].key.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & table.mask;
    table.slots[at].value.store(value, std::memory_order_relaxed);
    table.slots[at].key.store(key, std::memory_order_release);
  }

  void grow() {
    auto table = std::make_unique<Table>(tables_.empty() ? kInitialSlots : (tables_.back()->mask + 1) * 2);
    if (!tables_.empty()) {
      const Table& old = *tables_.back();
      for (std::size_t i = 0; i <= old.mask; ++i) {
        const void* key = old.slots[i].key.load(std::memory_order_relaxed);
        if (key != nullptr) place(*table, key, old.slots[i].value.load(std::memory_order_relaxed));
      }
    }
    current_.store(table.get(), std::memory_order_release);
    tables_.push_back(std::move(table));
  }

  std::atomic<const Table*> current_{nullptr};
  std::vector<std::unique_ptr<Table>> tables_;  // every table made, the current one last
  std::size_t count_ = 0;
};

}  // namespace vt::util
