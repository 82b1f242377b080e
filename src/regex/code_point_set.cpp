/*
 * Implements CodePointSet's operations on canonical ranges. Each operation clips to kMaxCodePoint,
 * drops reversed ranges and merges ranges that overlap or touch, so ranges_ stays sorted and
 * minimal and two sets are equal exactly when their vectors are. Set difference is built from
 * add_set and complement rather than written on its own.
 */
#include "regex/code_point_set.h"

#include <algorithm>

namespace vt::regex {

CodePointSet CodePointSet::of_range(char32_t first, char32_t last) {
  CodePointSet set;
  set.add_range(first, last);
  return set;
}

CodePointSet CodePointSet::from_ranges(std::vector<CodePointRange> ranges) {
  std::erase_if(ranges, [](const CodePointRange& r) { return r.first > r.last || r.first > kMaxCodePoint; });
  std::sort(ranges.begin(), ranges.end(),
            [](const CodePointRange& a, const CodePointRange& b) { return a.first < b.first; });
  CodePointSet set;
  for (CodePointRange r : ranges) {
    r.last = std::min(r.last, kMaxCodePoint);
    // Because the ranges are sorted by first, each range either extends the last kept one when it
    // overlaps or touches it (first ≤ last + 1, so {5,9} then {10,12} gives {5,12}) or starts a
    // new one.
    if (!set.ranges_.empty() && r.first <= set.ranges_.back().last + 1)
      set.ranges_.back().last = std::max(set.ranges_.back().last, r.last);
    else
      set.ranges_.push_back(r);
  }
  return set;
}

void CodePointSet::add_range(char32_t first, char32_t last) {
  if (first > kMaxCodePoint || first > last) return;
  last = std::min(last, kMaxCodePoint);
  // First range that ends at or after first - 1, i.e. the first one that overlaps or touches.
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), first,
                             [](const CodePointRange& r, char32_t c) { return r.last + 1 < c; });
  auto end = it;
  while (end != ranges_.end() && end->first <= last + 1) {
    first = std::min(first, end->first);
    last = std::max(last, end->last);
    ++end;
  }
  // `end` has walked past every range that starts at or before last + 1, widening [first, last] to
  // cover each. If it absorbed none, inserting at `it` keeps the order. Otherwise the first
  // absorbed slot takes the union and the rest are erased: {1,3},{5,7},{20,21} plus [4,6] gives
  // {1,7},{20,21}.
  if (it == end) {
    ranges_.insert(it, CodePointRange{first, last});
    return;
  }
  *it = CodePointRange{first, last};
  ranges_.erase(it + 1, end);
}

void CodePointSet::add_set(const CodePointSet& other) {
  if (ranges_.empty()) {
    ranges_ = other.ranges_;
    return;
  }
  for (const CodePointRange& r : other.ranges_) add_range(r.first, r.last);
}

CodePointSet CodePointSet::complement() const {
  CodePointSet out;
  // `next` is the first code point not yet covered. A range ending at kMaxCodePoint sets it to
  // kMaxCodePoint + 1, so the final check adds nothing. For example, {0,9},{20,kMax} gives
  // {10,19}.
  char32_t next = 0;
  for (const CodePointRange& r : ranges_) {
    if (r.first > next) out.ranges_.push_back({next, r.first - 1});
    next = r.last + 1;
  }
  if (next <= kMaxCodePoint) out.ranges_.push_back({next, kMaxCodePoint});
  return out;
}

CodePointSet CodePointSet::minus(const CodePointSet& other) const {
  // A \ B = complement(complement(A) ∪ B); the ranges lists are short, so this stays cheap.
  CodePointSet c = complement();
  c.add_set(other);
  return c.complement();
}

bool CodePointSet::contains(char32_t c) const {
  // Finds the first range ending at or after c; c is in the set only if that range also starts at
  // or before it.
  auto it = std::lower_bound(ranges_.begin(), ranges_.end(), c,
                             [](const CodePointRange& r, char32_t v) { return r.last < v; });
  return it != ranges_.end() && it->first <= c;
}

bool CodePointSet::is_full() const {
  return ranges_.size() == 1 && ranges_[0].first == 0 && ranges_[0].last == kMaxCodePoint;
}

}  // namespace vt::regex
