// The keyword-coverage record of one schema: one counter record per JSON pointer of a
// constraint the schema contains, keyed exactly as the validator's trace reports locations.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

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

struct KeywordMap {
  std::uint64_t presence_count = 0;
  double all_covered_at = 0.0;
  std::unordered_map<std::string, KeywordEntry> entries;
  bool all_covered = false;
};

// "invalid_pattern", "untraceable_media_type".
const char* untraceable_reason_word(UntraceableReason reason);

}  // namespace vt::jcover
