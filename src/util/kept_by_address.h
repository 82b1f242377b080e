// Values kept by the address of what they were made for, added one at a time under the owner's
// lock and found by any number of threads without one: an AddressTable that owns what it holds.
#pragma once

#include <memory>
#include <vector>

#include "util/address_table.h"

namespace vt::util {

template <typename T>
class KeptByAddress {
 public:
  KeptByAddress() = default;
  KeptByAddress(const KeptByAddress&) = delete;
  KeptByAddress& operator=(const KeptByAddress&) = delete;

  // What is kept for `key`, or null; from any thread. What is found stays where it is as long as
  // this table lives.
  T* find(const void* key) const { return table_.find(key, nullptr); }

  // Keeps `kept` for a key that has nothing kept yet. One thread at a time: the owner's lock.
  T* add(const void* key, std::unique_ptr<T> kept) {
    T* held = all_.emplace_back(std::move(kept)).get();
    table_.add(key, held);
    return held;
  }

 private:
  AddressTable<T*> table_;
  std::vector<std::unique_ptr<T>> all_;
};

}  // namespace vt::util
