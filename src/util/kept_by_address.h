// Values kept by the address of what they were made for, added one at a time under the owner's
// lock and found by any number of threads without one: for what a load's threads work out once
// and then mostly look up.
#pragma once

#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vt::util {

template <typename T>
class KeptByAddress {
 public:
  KeptByAddress() = default;
  KeptByAddress(const KeptByAddress&) = delete;
  KeptByAddress& operator=(const KeptByAddress&) = delete;

  // What is kept for `key`, or null; from any thread. What is found stays where it is as long as
  // this table lives.
  T* find(const void* key) const {
    const Table* table = current_.load(std::memory_order_acquire);
    if (table == nullptr) return nullptr;
    for (std::size_t at = slot_of(*table, key);; at = (at + 1) & table->mask) {
      const Slot& slot = table->slots[at];
      const void* held = slot.key.load(std::memory_order_acquire);
      if (held == nullptr) return nullptr;
      if (held == key) return slot.kept.load(std::memory_order_relaxed);
    }
  }

  // Keeps `kept` for a key that has nothing kept yet. One thread at a time: the owner's lock.
  T* add(const void* key, std::unique_ptr<T> kept) {
    if (tables_.empty() || (all_.size() + 1) * 2 > tables_.back()->mask + 1) grow();
    all_.push_back(std::move(kept));
    place(*tables_.back(), key, all_.back().get());
    return all_.back().get();
  }

 private:
  // Written once: what is kept first, then the key with release order, so a reader that sees
  // the key sees all of what is kept for it.
  struct Slot {
    std::atomic<const void*> key{nullptr};  // null: empty
    std::atomic<T*> kept{nullptr};
  };
  // Open addressing, at most half full. A full table is replaced by one twice its size; the old
  // ones stay for the readers still probing them (together at most as large as the current one).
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

  static void place(const Table& table, const void* key, T* kept) {
    std::size_t at = slot_of(table, key);
    while (table.slots[at].key.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & table.mask;
    table.slots[at].kept.store(kept, std::memory_order_relaxed);
    table.slots[at].key.store(key, std::memory_order_release);
  }

  void grow() {
    auto table = std::make_unique<Table>(tables_.empty() ? kInitialSlots : (tables_.back()->mask + 1) * 2);
    if (!tables_.empty()) {
      const Table& old = *tables_.back();
      for (std::size_t i = 0; i <= old.mask; ++i) {
        const void* key = old.slots[i].key.load(std::memory_order_relaxed);
        if (key != nullptr) place(*table, key, old.slots[i].kept.load(std::memory_order_relaxed));
      }
    }
    current_.store(table.get(), std::memory_order_release);
    tables_.push_back(std::move(table));
  }

  std::atomic<const Table*> current_{nullptr};
  std::vector<std::unique_ptr<Table>> tables_;  // every table made, the current one last
  std::vector<std::unique_ptr<T>> all_;
};

}  // namespace vt::util
