#include "jcover/valid_only_propagation.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "jcover/internal/text.h"

namespace vt::jcover {

KeywordSummary summarize_keywords(std::string_view pointer, const KeywordEntries& entries) {
  KeywordSummary summary{pointer, internal::slash_count(pointer), false, true};
  for (const auto& [key, entry] : entries) {
    if (entry.kind != EntryKind::keyword) continue;
    summary.any_keyword = true;
    summary.all_valid_only =
        summary.all_valid_only && entry.polarity == static_cast<std::uint8_t>(Polarity::valid_only);
  }
  return summary;
}

namespace {

bool is_candidate(const KeywordEntry& e) {
  return (e.kind == EntryKind::keyword || e.kind == EntryKind::schema_node) &&
         e.polarity == static_cast<std::uint8_t>(Polarity::both);
}

constexpr std::size_t kNoNumber = static_cast<std::size_t>(-1);

struct Item {
  std::string_view key;
  KeywordEntry* entry;
  std::size_t depth;           // number of "/"
  std::size_t number;          // of its entry, kNoNumber for a part's stand-in
  bool any_keyword = false;    // some keyword entry below
  bool all_valid_only = true;  // and every keyword entry below is valid only
};

// The pointer's nearest ancestor: the text before its last "/", and "" above a pointer without
// one; nullopt for "".
std::optional<std::string_view> parent_pointer(std::string_view pointer) {
  if (pointer.empty()) return std::nullopt;
  std::size_t slash = pointer.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : pointer.substr(0, slash);
}

}  // namespace

void propagate_valid_only(KeywordEntries& entries, std::span<const KeywordSummary> parts) {
  // Only keywords (they count for their ancestors) and candidates (they may be raised) take part.
  thread_local std::vector<Item> items;
  thread_local std::vector<std::size_t> order;
  thread_local std::vector<std::size_t> by_depth;
  thread_local std::vector<std::uint32_t> item_of;  // by entry, kNoItem for the others
  thread_local std::vector<KeywordEntry> stand_ins;
  constexpr std::uint32_t kNoItem = 0xFFFFFFFFu;
  // A candidate is raised only with every keyword below it valid only, so with one at least:
  // where there is none (a part's stand-in counts as its keyword), nothing changes.
  bool any_candidate = false;
  bool any_valid_only = false;
  for (const auto& [key, entry] : entries) {
    any_candidate = any_candidate || is_candidate(entry);
    any_valid_only = any_valid_only || (entry.kind == EntryKind::keyword &&
                                        entry.polarity == static_cast<std::uint8_t>(Polarity::valid_only));
  }
  for (const KeywordSummary& part : parts)
    any_valid_only = any_valid_only || (part.any_keyword && part.all_valid_only);
  if (!any_candidate || !any_valid_only) return;
  items.clear();
  item_of.assign(entries.size(), kNoItem);
  std::size_t max_depth = 0;
  std::size_t at = 0;
  for (auto& [key, entry] : entries) {
    const std::size_t number = at++;
    if (!is_candidate(entry) && entry.kind != EntryKind::keyword) continue;
    const std::size_t depth = entries.depth_at(number);
    max_depth = std::max(max_depth, depth);
    item_of[number] = static_cast<std::uint32_t>(items.size());
    items.push_back(Item{key, &entry, depth, number});
  }
  // The item of the nearest entry above the item's that takes part. An entry keeps its holder's
  // hash, so the way up hashes no text while it passes entries.
  auto item_above = [&](const Item& item, std::string_view first_up) -> std::optional<std::size_t> {
    std::size_t below = item.number;
    std::optional<std::string_view> up = first_up;
    while (up) {
      const std::size_t number = below == kNoNumber ? entries.index_of(*up)
                                                    : entries.index_of_hashed(*up, entries.up_hash_at(below));
      if (number == entries.size()) {
        below = kNoNumber;
        up = parent_pointer(*up);
        continue;
      }
      if (item_of[number] != kNoItem) return item_of[number];
      below = number;
      up = entries.holder_at(number);
    }
    return std::nullopt;
  };
  // A part with keywords hands its ancestors what one keyword at its place would: valid only
  // when every keyword of the part is. Nothing of the part lies between it and them, and nothing
  // lies below it: no one looks a part up.
  stand_ins.assign(parts.size(), KeywordEntry{});
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (!parts[i].any_keyword) continue;
    KeywordEntry& stand_in = stand_ins[i];
    stand_in.kind = EntryKind::keyword;
    stand_in.polarity =
        static_cast<std::uint8_t>(parts[i].all_valid_only ? Polarity::valid_only : Polarity::both);
    const std::size_t depth = parts[i].depth;
    max_depth = std::max(max_depth, depth);
    items.push_back(Item{parts[i].pointer, &stand_in, depth, kNoNumber});
  }

  // Deepest first: everything below a pointer has more "/", so when an item is settled all that
  // lies below it has been settled and handed upwards. Each item hands what it saw, and itself
  // when it is a keyword, to its nearest ancestor that takes part; that one passes it on in turn.
  order.assign(max_depth + 2, 0);
  for (const Item& item : items) ++order[max_depth - item.depth + 1];
  for (std::size_t d = 1; d < order.size(); ++d) order[d] += order[d - 1];
  by_depth.resize(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) by_depth[order[max_depth - items[i].depth]++] = i;

  // Items of one depth often share their parent's text (the parts side by side in one container):
  // the last search is asked first.
  // An entry's holder's text and hash are kept beside it: texts whose hashes differ are not compared.
  std::optional<std::string_view> last_up;
  std::size_t last_up_hash = 0;
  bool last_hashed = false;
  std::optional<std::size_t> last_parent;
  for (std::size_t i : by_depth) {
    Item& item = items[i];
    KeywordEntry& entry = *item.entry;
    if (item.any_keyword && item.all_valid_only && is_candidate(entry)) {
      entry.polarity = static_cast<std::uint8_t>(Polarity::valid_only);
    }
    const bool hashed = item.number != kNoNumber;
    const std::optional<std::string_view> first_up =
        hashed ? entries.holder_at(item.number) : parent_pointer(item.key);
    const std::size_t up_hash = hashed ? entries.up_hash_at(item.number) : 0;
    std::optional<std::size_t> parent;
    if (first_up && last_up && !(hashed && last_hashed && up_hash != last_up_hash) && *first_up == *last_up) {
      parent = last_parent;
    } else {
      if (first_up) parent = item_above(item, *first_up);
      last_up = first_up;
      last_up_hash = up_hash;
      last_hashed = hashed;
      last_parent = parent;
    }
    if (!parent) continue;
    Item& above = items[*parent];
    above.any_keyword = above.any_keyword || item.any_keyword;
    above.all_valid_only = above.all_valid_only && item.all_valid_only;
    if (entry.kind == EntryKind::keyword) {
      above.any_keyword = true;
      above.all_valid_only =
          above.all_valid_only && entry.polarity == static_cast<std::uint8_t>(Polarity::valid_only);
    }
  }
}

}  // namespace vt::jcover
