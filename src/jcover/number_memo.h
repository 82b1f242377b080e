// The entries that report numbers led to, kept by one use of a schema between its traces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "util/flat_table.h"

namespace vt::jcover {

// What the traces of one use learned of its layout, kept for the next ones: the entry of each
// report number met, and whether that entry's counts may be held beside the number. A few
// thousand numbers at most for a large body's schema, found here in a small table rather than
// in the layout's table of every location the schema reaches.
class NumberMemo {
 public:
  struct Known {
    std::uint32_t entry = 0;
    bool here = false;
  };
  const Known* find(std::uint32_t number) const { return known_.find(number); }
  // `number` must not be known yet.
  void add(std::uint32_t number, Known known) { known_.try_emplace(number, known); }
  std::size_t size() const { return known_.size(); }

 private:
  util::FlatTable<std::uint32_t, Known, util::NumberHash> known_;
};

}  // namespace vt::jcover
