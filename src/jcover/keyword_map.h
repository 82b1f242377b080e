// The keyword coverage of one use of a schema: the layout all its uses share (keyword_layout.h)
// with this use's counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "jcover/keyword_entries.h"
#include "jcover/keyword_layout.h"
#include "jcover/number_memo.h"

namespace vt::jcover {

// One use of a schema (a parameter, a body media type, a response media type): the shared layout
// and this use's counters, allocated when a counter first moves, plus the use's own totals.
class KeywordMap {
 public:
  KeywordMap();
  explicit KeywordMap(std::shared_ptr<const KeywordLayout> layout);
  // A map whose layout is made when first needed.
  explicit KeywordMap(std::shared_ptr<DeferredLayout> deferred);
  // A map of exactly these entries and counters, with no schema behind it (hand-made maps).
  explicit KeywordMap(const KeywordEntries& entries);

  std::uint64_t presence_count = 0;
  double all_covered_at = 0.0;
  bool all_covered = false;

  const KeywordLayout& layout() const { return layout_ != nullptr ? *layout_ : deferred_->get(); }
  std::size_t size() const { return layout().size(); }
  bool empty() const { return layout().size() == 0; }
  const std::string_view& pointer(std::size_t entry) const { return layout().pointer(entry); }
  std::uint32_t find(std::string_view pointer) const { return layout().find(pointer); }
  bool contains(std::string_view pointer) const { return layout().find(pointer) != KeywordLayout::kNone; }
  // The entry as a whole: the layout's kind and polarity with this use's counters.
  KeywordEntry entry(std::size_t entry) const;
  // The entry under that pointer; throws std::out_of_range when there is none.
  KeywordEntry at(std::string_view pointer) const;

  // This use's counters of one entry, allocating the counters on first use. After raising a
  // counter through it, call `settle` with the entry's fullness from before.
  KeywordCounters& counters(std::size_t entry) {
    if (counters_.empty()) [[unlikely]]
      counters_.resize(layout().size());
    return counters_[entry];
  }
  bool is_full(std::size_t entry) const {
    return needs_met(layout().needs(entry), counters_.empty() ? KeywordCounters{} : counters_[entry]);
  }
  // Stamps `covered_at` when the entry just turned full and keeps the running count of full
  // keyword entries (all-covered follows it).
  void settle(std::size_t entry, bool was_full, double timestamp) {
    if (was_full || !is_full(entry)) return;
    counters_[entry].covered_at = timestamp;
    if (layout().kind(entry) == EntryKind::keyword) ++full_keywords_;
  }
  // The same, for an entry whose shape the caller has read (its counters exist).
  void settle(std::size_t entry, bool was_full, double timestamp, KeywordLayout::TraceShape shape) {
    if (was_full || !needs_met(shape.needs, counters_[entry])) return;
    counters_[entry].covered_at = timestamp;
    if (shape.keyword) ++full_keywords_;
  }
  // Only the running count, for counters raised without a stamp.
  void count_full(std::size_t entry, bool was_full) {
    if (!was_full && layout().kind(entry) == EntryKind::keyword && is_full(entry)) ++full_keywords_;
  }
  // Sets `all_covered` when every keyword entry is full; it never turns false again.
  void update_all_covered() {
    if (!all_covered && full_keywords_ == layout().keyword_count()) all_covered = true;
  }

  // Every (pointer, entry), in entry order.
  class Iterator {
   public:
    Iterator(const KeywordMap* map, std::size_t index) : map_(map), index_(index) {}
    std::pair<const std::string_view&, KeywordEntry> operator*() const {
      return {map_->pointer(index_), map_->entry(index_)};
    }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const KeywordMap* map_;
    std::size_t index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  // Kept by the tracing of this use only (which has the map to itself while it runs).
  NumberMemo& number_memo() { return number_memo_; }
  // The entry of the schema's root location (""), which every trace reports last: looked up by
  // its text once per use.
  std::uint32_t root_entry() {
    if (!root_entry_known_) {
      root_entry_ = layout().entry_of_report("");
      root_entry_known_ = true;
    }
    return root_entry_;
  }

 private:
  std::shared_ptr<const KeywordLayout> layout_;  // null where deferred_ makes it
  std::shared_ptr<DeferredLayout> deferred_;
  std::vector<KeywordCounters> counters_;  // empty until a counter moves
  std::size_t full_keywords_ = 0;
  NumberMemo number_memo_;
  std::uint32_t root_entry_ = KeywordLayout::kNone;
  bool root_entry_known_ = false;
};

}  // namespace vt::jcover
