/*
 * Defines how a KeywordMap is built from a layout, a deferred layout or hand-made entries, and how
 * one entry is read back. The layout supplies each entry's kind and polarity, and this use's
 * counters supply the numbers.
 */
#include "jcover/keyword_map.h"

#include <stdexcept>
#include <string>
#include <utility>

namespace vt::jcover {

namespace {

// Zero counters that entry() reads before counters_ is allocated, so reading never allocates.
const KeywordCounters kZeroCounters{};

}  // namespace

KeywordMap::KeywordMap() : layout_(KeywordLayout::empty()) {}

KeywordMap::KeywordMap(std::shared_ptr<const KeywordLayout> layout) : layout_(std::move(layout)) {
  // A null layout becomes the empty one, so layout() always has something to dereference.
  if (!layout_) layout_ = KeywordLayout::empty();
}

KeywordMap::KeywordMap(std::shared_ptr<DeferredLayout> deferred) : deferred_(std::move(deferred)) {
  if (!deferred_) layout_ = KeywordLayout::empty();
}

KeywordMap::KeywordMap(const KeywordEntries& entries) : layout_(KeywordLayout::build(entries, {}, nullptr)) {
  bool any = false;
  for (const auto& [pointer, entry] : entries) {
    any =
        any || entry.valid != 0 || entry.invalid != 0 || entry.not_applicable != 0 || entry.covered_at != 0.0;
  }
  // When every entry is zero, counters_ stays empty, the same as an untouched map.
  if (!any) return;
  counters_.resize(layout_->size());
  for (const auto& [pointer, entry] : entries) {
    counters_[layout_->find(pointer)] =
        KeywordCounters{entry.valid, entry.invalid, entry.not_applicable, entry.covered_at};
    // Hand-made counters never pass through settle, so full keyword entries are counted here.
    if (entry.kind == EntryKind::keyword && entry_is_full(entry)) ++full_keywords_;
  }
}

KeywordEntry KeywordMap::entry(std::size_t index) const {
  const KeywordCounters& c = counters_.empty() ? kZeroCounters : counters_[index];
  KeywordEntry e;
  e.valid = c.valid;
  e.invalid = c.invalid;
  e.not_applicable = c.not_applicable;
  e.covered_at = c.covered_at;
  const KeywordLayout& shape = layout();
  e.kind = shape.kind(index);
  e.polarity = shape.polarity(index);
  return e;
}

KeywordEntry KeywordMap::at(std::string_view pointer) const {
  std::uint32_t index = layout().find(pointer);
  // kNone marks a pointer the layout lacks.
  if (index == KeywordLayout::kNone) throw std::out_of_range("no keyword entry at " + std::string(pointer));
  return entry(index);
}

}  // namespace vt::jcover
