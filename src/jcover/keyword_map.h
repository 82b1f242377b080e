// The keyword-coverage record of one schema: one counter record per JSON pointer of a
// constraint the schema contains, keyed exactly as the validator's trace reports locations.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vt::jcover {

enum class EntryKind : std::uint8_t { keyword = 0, alternative = 1, example = 2, schema_node = 3, untraceable = 4 };

// For keywords and alternatives: both outcomes possible, valid only, invalid only. For schema
// nodes: normal, trivially true, trivially false.
enum class Polarity : std::uint8_t { both = 0, valid_only = 1, invalid_only = 2 };

// The second byte of an untraceable entry.
enum class UntraceableReason : std::uint8_t { invalid_pattern = 0, untraceable_media_type = 1 };

struct KeywordEntry {
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  std::uint64_t not_applicable = 0;
  double covered_at = 0.0;
  EntryKind kind = EntryKind::keyword;
  std::uint8_t polarity = 0;  // a Polarity, or an UntraceableReason for untraceable entries

  Polarity polarity_value() const { return static_cast<Polarity>(polarity); }
};

using KeywordEntries = std::unordered_map<std::string, KeywordEntry>;

struct KeywordMap {
  std::uint64_t presence_count = 0;
  double all_covered_at = 0.0;
  KeywordEntries entries;
  bool all_covered = false;
};

// Full by kind: keywords, alternatives and schema nodes by their polarity (valid only: a valid
// outcome; invalid only: an invalid one; both: one of each), examples with both outcomes,
// untraceable entries never.
bool entry_is_full(const KeywordEntry& entry);

// Sets `all_covered` once every keyword entry is full; it never turns false again. Whatever
// raises a keyword counter outside a trace calls it too.
void update_all_covered(KeywordMap& map);

// A new entry with zero counters unless the pointer already has one: the first insertion wins,
// so entries a builder placed before the walk survive it. The text is moved in only when used.
void insert_keyword_entry(KeywordEntries& entries, std::string pointer, EntryKind kind, Polarity polarity);

// Sets the entry to the kind and second byte with zero counters, replacing what was there.
void mark_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind, std::uint8_t second_byte);

// prefix + "/" + key escaped as a pointer segment.
std::string join_pointer(std::string_view prefix, std::string_view key);

// Copies of every key, in the map's iteration order.
std::vector<std::string> collect_map_keys(const KeywordEntries& entries);

// Deeper pointers (more "/") first, then longer ones; a strict weak order for a stable sort.
bool pointer_depth_order(std::string_view a, std::string_view b);

// Raises a keyword or schema node of polarity both/normal to valid only/trivially true when it
// has keyword entries below it and every one of them is valid only. Deeper entries are settled
// first, so a raised keyword counts for its ancestors.
void propagate_valid_only(KeywordEntries& entries);

// "invalid_pattern", "untraceable_media_type".
const char* untraceable_reason_word(UntraceableReason reason);

}  // namespace vt::jcover
