/*
 * These predicates decide which keyword entries the reports count and when a counted one is
 * covered, reading only the pointer text and the entry's kind, counts and polarity.
 */
#include "core/reports/counting.h"

namespace vt::core::reports {

namespace {

constexpr std::string_view kRefPointer = "/$ref";

}  // namespace

bool is_counted_keyword(std::string_view pointer, const jcover::KeywordEntry& entry) {
  // Only the pointer exactly "/$ref" is excluded; a deeper one such as "/items/$ref" still counts.
  return entry.kind == jcover::EntryKind::keyword && pointer != kRefPointer;
}

bool is_counted_keyword_below_root(std::string_view pointer, const jcover::KeywordEntry& entry) {
  return !pointer.empty() && is_counted_keyword(pointer, entry);
}

bool is_full(const jcover::KeywordEntry& entry) {
  // Seeing both outcomes makes a keyword of any polarity full; a both-way keyword seen one way
  // only is not.
  if (entry.valid > 0 && entry.invalid > 0) return true;
  if (entry.polarity == static_cast<std::uint8_t>(jcover::Polarity::valid_only)) return entry.valid > 0;
  if (entry.polarity == static_cast<std::uint8_t>(jcover::Polarity::invalid_only)) return entry.invalid > 0;
  return false;
}

bool is_covered_on_page(const jcover::KeywordEntry& entry) {
  if (entry.polarity_value() != jcover::Polarity::both) return entry.valid > 0 || entry.invalid > 0;
  return entry.valid > 0 && entry.invalid > 0;
}

}  // namespace vt::core::reports
