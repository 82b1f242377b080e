#include "jcover/keyword_map.h"

#include <algorithm>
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

}  // namespace

void propagate_valid_only(KeywordEntries& entries) {
  std::vector<std::string> keys = collect_map_keys(entries);
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return pointer_depth_order(a, b); });

  // The keyword entries in pointer order: everything below K is the contiguous run of pointers
  // beginning with K + "/", so each candidate looks at its own subtree instead of every entry.
  // The result is the same as scanning all entries, since a descendant is always deeper than K
  // and therefore settled before K is examined.
  std::vector<std::pair<std::string_view, const KeywordEntry*>> keywords;
  for (const auto& [key, entry] : entries) {
    if (entry.kind == EntryKind::keyword) keywords.emplace_back(key, &entry);
  }
  std::sort(keywords.begin(), keywords.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

  std::string below;
  for (const std::string& key : keys) {
    KeywordEntry& entry = entries.find(key)->second;
    if (!is_candidate(entry)) continue;
    below.assign(key);
    below.push_back('/');
    auto it = key.empty() ? keywords.begin()
                          : std::lower_bound(keywords.begin(), keywords.end(), below,
                                             [](const auto& item, const std::string& k) { return item.first < k; });
    bool any = false;
    bool all_valid_only = true;
    for (; it != keywords.end(); ++it) {
      if (key.empty()) {
        if (it->first.empty()) continue;
      } else if (!it->first.starts_with(below)) {
        break;
      }
      any = true;
      if (it->second->polarity != static_cast<std::uint8_t>(Polarity::valid_only)) {
        all_valid_only = false;
        break;
      }
    }
    if (any && all_valid_only) entry.polarity = static_cast<std::uint8_t>(Polarity::valid_only);
  }
}

}  // namespace vt::jcover
