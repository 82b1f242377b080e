#include "jcover/keyword_map.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "json/pointer.h"

namespace vt::jcover {

const char* untraceable_reason_word(UntraceableReason reason) {
  return reason == UntraceableReason::invalid_pattern ? "invalid_pattern" : "untraceable_media_type";
}

bool entry_is_full(const KeywordEntry& entry) {
  switch (entry.kind) {
    case EntryKind::keyword:
    case EntryKind::alternative:
    case EntryKind::schema_node:
      if (entry.polarity == static_cast<std::uint8_t>(Polarity::valid_only)) return entry.valid > 0;
      if (entry.polarity == static_cast<std::uint8_t>(Polarity::invalid_only)) return entry.invalid > 0;
      return entry.valid > 0 && entry.invalid > 0;
    case EntryKind::example:
      return entry.valid > 0 && entry.invalid > 0;
    default:
      return false;
  }
}

void update_all_covered(KeywordMap& map) {
  if (map.all_covered) return;
  for (const auto& [pointer, e] : map.entries) {
    if (e.kind == EntryKind::keyword && !entry_is_full(e)) return;
  }
  map.all_covered = true;
}

void insert_keyword_entry(KeywordEntries& entries, std::string pointer, EntryKind kind, Polarity polarity) {
  KeywordEntry entry;
  entry.kind = kind;
  entry.polarity = static_cast<std::uint8_t>(polarity);
  entries.try_emplace(std::move(pointer), entry);
}

void mark_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind, std::uint8_t second_byte) {
  KeywordEntry entry;
  entry.kind = kind;
  entry.polarity = second_byte;
  entries.insert_or_assign(std::string(pointer), entry);
}

std::string join_pointer(std::string_view prefix, std::string_view key) {
  std::string out;
  out.reserve(prefix.size() + key.size() + 1);
  out.append(prefix);
  json::append_pointer_segment(out, key);
  return out;
}

std::vector<std::string> collect_map_keys(const KeywordEntries& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const auto& [key, entry] : entries) keys.push_back(key);
  return keys;
}

bool pointer_depth_order(std::string_view a, std::string_view b) {
  auto depth_a = std::count(a.begin(), a.end(), '/');
  auto depth_b = std::count(b.begin(), b.end(), '/');
  if (depth_a != depth_b) return depth_a > depth_b;
  return a.size() > b.size();
}

namespace {

bool is_candidate(const KeywordEntry& e) {
  return (e.kind == EntryKind::keyword || e.kind == EntryKind::schema_node) &&
         e.polarity == static_cast<std::uint8_t>(Polarity::both);
}

struct Item {
  std::string_view key;
  KeywordEntry* entry;
  std::size_t depth;  // number of "/"
  bool any_keyword = false;      // some keyword entry below
  bool all_valid_only = true;    // and every keyword entry below is valid only
};

// The pointer's nearest ancestor: the text before its last "/", and "" above a pointer without
// one; nullopt for "".
std::optional<std::string_view> parent_pointer(std::string_view pointer) {
  if (pointer.empty()) return std::nullopt;
  std::size_t slash = pointer.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : pointer.substr(0, slash);
}

// Item indices by pointer, open addressing; scratch reused from call to call.
class ItemIndex {
 public:
  void reset(const std::vector<Item>& items) {
    std::size_t capacity = 16;
    while (capacity < items.size() * 2) capacity *= 2;
    slots_.assign(capacity, 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
      std::size_t slot = std::hash<std::string_view>{}(items[i].key) & (capacity - 1);
      while (slots_[slot] != 0) slot = (slot + 1) & (capacity - 1);
      slots_[slot] = i + 1;
    }
  }
  // The index of the item with this pointer, or nullopt.
  std::optional<std::size_t> find(const std::vector<Item>& items, std::string_view key) const {
    std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = std::hash<std::string_view>{}(key) & mask; slots_[slot] != 0; slot = (slot + 1) & mask) {
      if (items[slots_[slot] - 1].key == key) return slots_[slot] - 1;
    }
    return std::nullopt;
  }

 private:
  std::vector<std::size_t> slots_;  // item index + 1, 0 when empty
};

}  // namespace

void propagate_valid_only(KeywordEntries& entries) {
  // Only keywords (they count for their ancestors) and candidates (they may be raised) take part.
  thread_local std::vector<Item> items;
  thread_local std::vector<std::size_t> order;
  thread_local std::vector<std::size_t> by_depth;
  thread_local ItemIndex index;
  items.clear();
  bool any_candidate = false;
  std::size_t max_depth = 0;
  for (auto& [key, entry] : entries) {
    bool candidate = is_candidate(entry);
    if (!candidate && entry.kind != EntryKind::keyword) continue;
    any_candidate = any_candidate || candidate;
    std::size_t depth = static_cast<std::size_t>(std::count(key.begin(), key.end(), '/'));
    max_depth = std::max(max_depth, depth);
    items.push_back(Item{key, &entry, depth});
  }
  if (!any_candidate) return;
  index.reset(items);

  // Deepest first: everything below a pointer has more "/", so when an item is settled all that
  // lies below it has been settled and handed upwards. Each item hands what it saw, and itself
  // when it is a keyword, to its nearest ancestor that takes part; that one passes it on in turn.
  order.assign(max_depth + 2, 0);
  for (const Item& item : items) ++order[max_depth - item.depth + 1];
  for (std::size_t d = 1; d < order.size(); ++d) order[d] += order[d - 1];
  by_depth.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) by_depth[order[max_depth - items[i].depth]++] = i;

  for (std::size_t i : by_depth) {
    Item& item = items[i];
    KeywordEntry& entry = *item.entry;
    if (item.any_keyword && item.all_valid_only && is_candidate(entry)) {
      entry.polarity = static_cast<std::uint8_t>(Polarity::valid_only);
    }
    std::optional<std::size_t> parent;
    for (auto up = parent_pointer(item.key); up && !parent; up = parent_pointer(*up)) parent = index.find(items, *up);
    if (!parent) continue;
    Item& above = items[*parent];
    above.any_keyword = above.any_keyword || item.any_keyword;
    above.all_valid_only = above.all_valid_only && item.all_valid_only;
    if (entry.kind == EntryKind::keyword) {
      above.any_keyword = true;
      above.all_valid_only = above.all_valid_only && entry.polarity == static_cast<std::uint8_t>(Polarity::valid_only);
    }
  }
}

}  // namespace vt::jcover
