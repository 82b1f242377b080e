// A set of Unicode code points kept as canonical ranges: sorted, non-overlapping, and with
// adjacent ranges merged, so two sets hold the same code points exactly when their range lists
// are equal. Character classes of the regular-expression tree are made of these.
#pragma once

#include <cstddef>
#include <vector>

namespace vt::regex {

inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

struct CodePointRange {
  char32_t first = 0;
  char32_t last = 0;  // inclusive
  bool operator==(const CodePointRange&) const = default;
};

class CodePointSet {
 public:
  CodePointSet() = default;
  static CodePointSet of_range(char32_t first, char32_t last);
  static CodePointSet full() { return of_range(0, kMaxCodePoint); }
  // Any ranges in any order (reversed ones are dropped): sorts once instead of inserting one by one.
  static CodePointSet from_ranges(std::vector<CodePointRange> ranges);

  void add(char32_t c) { add_range(c, c); }
  // first > last or first > kMaxCodePoint adds nothing; last is clipped to kMaxCodePoint.
  void add_range(char32_t first, char32_t last);
  void add_set(const CodePointSet& other);

  // The code points of 0..kMaxCodePoint not in this set.
  CodePointSet complement() const;
  CodePointSet minus(const CodePointSet& other) const;

  bool contains(char32_t c) const;
  bool empty() const { return ranges_.empty(); }
  bool is_full() const;
  const std::vector<CodePointRange>& ranges() const { return ranges_; }

  bool operator==(const CodePointSet&) const = default;

 private:
  std::vector<CodePointRange> ranges_;
};

}  // namespace vt::regex
