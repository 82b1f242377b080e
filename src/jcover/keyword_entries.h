// The keyword entries of one schema while its coverage is being built: one entry per JSON
// pointer of a constraint the schema contains, keyed exactly as the validator's trace reports
// locations, with its kind, its polarity and its counters. A layout (keyword_layout.h) freezes
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vt::jcover {

enum class EntryKind : std::uint8_t {
  keyword = 0,
  alternative = 1,
  example = 2,
  schema_node = 3,
  untraceable = 4
};

// For keywords and alternatives: both outcomes possible, valid only, invalid only. For schema
// nodes: normal, trivially true, trivially false.
enum class Polarity : std::uint8_t { both = 0, valid_only = 1, invalid_only = 2 };

// Why an entry cannot be traced: what an untraceable entry holds in place of a polarity.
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

// "invalid_pattern", "untraceable_media_type".
const char* untraceable_reason_word(UntraceableReason reason);

// The entries of a schema while its coverage is being built: the walk and the marks insert and
// replace entries by pointer. `KeywordLayout::build` freezes them. The entries lie in one vector
// in the order they were first inserted, each with its text's hash computed once on insertion;
// a table of entry numbers finds them by text. A text is hashed one segment at a time (its
// holder's hash, the text before its last "/", then the segment's json::hash_text), so a walk
// joining a key to a pointer it holds hashes the key alone, and each entry keeps its holder's
// hash beside its own. The texts are held in blocks of the entries' own
// that never move (one allocation for many texts), so an entry's pointer, and any text `hold`
// hands out, stays put as long as the entries do.
class KeywordEntries {
 public:
  using value_type = std::pair<std::string_view, KeywordEntry>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  KeywordEntries() = default;
  KeywordEntries(std::initializer_list<std::pair<const std::string, KeywordEntry>> entries);
  KeywordEntries(const KeywordEntries& other);
  KeywordEntries& operator=(const KeywordEntries& other);
  // The blocks move with the entries; the entries moved from are left empty.
  KeywordEntries(KeywordEntries&& other) noexcept { *this = std::move(other); }
  KeywordEntries& operator=(KeywordEntries&& other) noexcept {
    items_ = std::exchange(other.items_, {});
    meta_ = std::exchange(other.meta_, {});
    slots_ = std::exchange(other.slots_, {});
    blocks_ = std::exchange(other.blocks_, {});
    free_ = std::exchange(other.free_, nullptr);
    left_ = std::exchange(other.left_, 0);
    first_block_ = std::exchange(other.first_block_, 0);
    return *this;
  }
  // Removes every entry and every text held, keeping the room of the lists and the first block
  // of texts for the next entries (all of it is let go when the lists grew large).
  void clear_keeping_room();

  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }

  iterator find(std::string_view pointer) { return at_index(index_of(pointer, hash_of(pointer))); }
  const_iterator find(std::string_view pointer) const {
    return at_index(index_of(pointer, hash_of(pointer)));
  }
  bool contains(std::string_view pointer) const { return index_of(pointer, hash_of(pointer)) != kAbsent; }
  std::size_t count(std::string_view pointer) const { return contains(pointer) ? 1 : 0; }
  // Throws std::out_of_range when there is none.
  KeywordEntry& at(std::string_view pointer);
  const KeywordEntry& at(std::string_view pointer) const;
  KeywordEntry& operator[](std::string_view pointer) {
    return try_emplace(pointer, KeywordEntry{}).first->second;
  }

  // A new entry unless the pointer has one already (left as it is); the text is copied in only
  // when it is new.
  std::pair<iterator, bool> try_emplace(std::string_view pointer, const KeywordEntry& entry);
  std::pair<iterator, bool> emplace(std::string_view pointer, const KeywordEntry& entry) {
    return try_emplace(pointer, entry);
  }
  // The same for a text `hold` handed out, which the entry then views as it is.
  std::pair<iterator, bool> try_emplace_held(std::string_view held, const KeywordEntry& entry);
  // The entry under the pointer set to `entry`, added when there is none.
  std::pair<iterator, bool> insert_or_assign(std::string_view pointer, const KeywordEntry& entry);
  // Removes the entry under the pointer, keeping the others' order; how many it removed.
  std::size_t erase(std::string_view pointer);

  // A copy of the text in the entries' blocks, for a builder's pointers on their way to becoming
  // entries: it lives as long as the entries.
  std::string_view hold(std::string_view text);
  // prefix + "/" + key escaped as a pointer segment (or + "/" + index), held as `hold` does.
  std::string_view hold_joined(std::string_view prefix, std::string_view key);
  std::string_view hold_joined(std::string_view prefix, std::size_t index);

  // A held text with what the entries key it by: its hash, its holder's (the hash of the text
  // before its last "/", or of "" for a text without one), its number of "/" and the size of its
  // holder's text. A walk holds its root's text once and joins the rest to it, hashing only
  // each new segment.
  struct HeldText {
    std::string_view text;
    std::size_t hash = 0;
    std::size_t up_hash = 0;
    std::uint32_t depth = 0;
    std::uint32_t up_size = 0;
  };
  HeldText hold_text(std::string_view text);
  HeldText hold_joined(const HeldText& prefix, std::string_view key);
  HeldText hold_joined(const HeldText& prefix, std::size_t index);
  // A new entry at a text `hold_text` or `hold_joined` handed out, unless it has one already.
  std::pair<iterator, bool> try_emplace_held(const HeldText& held, const KeywordEntry& entry);

  // The number of "/" in the text of the entry at `index` in iteration order.
  std::uint32_t depth_at(std::size_t index) const { return meta_[index].depth; }
  // The hash of the text before the last "/" of the entry at `index`: its holder is found by
  // `index_of_hashed` without hashing that text.
  std::size_t up_hash_at(std::size_t index) const { return meta_[index].up_hash; }
  // The text before the last "/" of the entry at `index` ("" for a text without one), none for "".
  std::optional<std::string_view> holder_at(std::size_t index) const {
    const std::string_view text = items_[index].first;
    if (text.empty()) return std::nullopt;
    return text.substr(0, meta_[index].up_size);
  }

  // The place in iteration order of the entry under the pointer, size() when there is none.
  std::size_t index_of(std::string_view pointer) const {
    const std::uint32_t at = index_of(pointer, hash_of(pointer));
    return at == kAbsent ? items_.size() : at;
  }
  // The same for a pointer whose hash is known (`up_hash_at` of an entry below it).
  std::size_t index_of_hashed(std::string_view pointer, std::size_t hash) const {
    const std::uint32_t at = index_of(pointer, hash);
    return at == kAbsent ? items_.size() : at;
  }

  // A text's hash as the entries key it, its holder's, and where its last "/" is (0 without one).
  struct TextHashes {
    std::size_t hash;
    std::size_t up_hash;
    std::size_t up_size;
  };
  static TextHashes hashes_of(std::string_view text);

 private:
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFFu;
  static std::size_t hash_of(std::string_view pointer) { return hashes_of(pointer).hash; }
  std::uint32_t index_of(std::string_view pointer, std::size_t hash) const;
  iterator at_index(std::uint32_t at) { return at == kAbsent ? items_.end() : items_.begin() + at; }
  const_iterator at_index(std::uint32_t at) const {
    return at == kAbsent ? items_.end() : items_.begin() + at;
  }
  // The slot where the text is or would go.
  std::size_t slot_of(std::string_view pointer, std::size_t hash) const;
  // The slot for a text that is not there yet, growing the table first when it is half full.
  static constexpr std::uint32_t kUncountedDepth = 0xFFFFFFFFu;
  std::pair<iterator, bool> place(std::string_view pointer, bool held, const KeywordEntry& entry,
                                  std::uint32_t depth = kUncountedDepth);
  std::pair<iterator, bool> place_hashed(std::string_view pointer, bool held, const KeywordEntry& entry,
                                         TextHashes hashes, std::uint32_t depth);
  void rebuild(std::size_t slot_count);
  // Room for `size` more characters in the current block (a new block when it lacks them).
  char* room(std::size_t size) { return size <= left_ ? free_ : new_block(size); }
  char* new_block(std::size_t size);

  std::vector<value_type> items_;
  // Beside each entry: its text's hash, its holder's and its number of "/".
  struct Meta {
    std::size_t hash;
    std::size_t up_hash;
    std::uint32_t depth;
    std::uint32_t up_size;
  };
  std::vector<Meta> meta_;
  // Open addressing: the entry number + 1 (0 when empty) beside the top half of its hash, so
  // that a probe compares texts only where the hashes agree.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t tag = 0;
  };
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // in the last block
  std::size_t left_ = 0;
  std::size_t first_block_ = 0;  // the size of the first block
};

// What a use of a schema counts per entry.
struct KeywordCounters {
  std::uint64_t valid = 0;
  std::uint64_t invalid = 0;
  std::uint64_t not_applicable = 0;
  double covered_at = 0.0;
};

// What fills an entry, by its kind and polarity: keywords, alternatives and schema nodes by their
// polarity (valid only: a valid outcome; invalid only: an invalid one; both: one of each),
// examples with both outcomes, untraceable entries never.
inline constexpr std::uint8_t kNeedsValid = 1, kNeedsInvalid = 2, kNeverFull = 4;
inline std::uint8_t fill_needs(EntryKind kind, std::uint8_t polarity) {
  switch (kind) {
    case EntryKind::keyword:
    case EntryKind::alternative:
    case EntryKind::schema_node:
      if (polarity == static_cast<std::uint8_t>(Polarity::valid_only)) return kNeedsValid;
      if (polarity == static_cast<std::uint8_t>(Polarity::invalid_only)) return kNeedsInvalid;
      return kNeedsValid | kNeedsInvalid;
    case EntryKind::example:
      return kNeedsValid | kNeedsInvalid;
    default:
      return kNeverFull;
  }
}
inline bool needs_met(std::uint8_t needs, const KeywordCounters& counters) {
  return !(needs & kNeverFull) && (!(needs & kNeedsValid) || counters.valid > 0) &&
         (!(needs & kNeedsInvalid) || counters.invalid > 0);
}

// The entry's counters meet what fills it (fill_needs).
bool entry_is_full(const KeywordEntry& entry);

// A new entry with zero counters unless the pointer already has one: the first insertion wins,
// so entries a builder placed before the walk survive it. The text is copied in only when used.
void insert_keyword_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind,
                          Polarity polarity);

// Sets the entry to the kind and its polarity (an untraceable one's reason) with zero counters,
// replacing what was there.
void mark_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind,
                std::uint8_t polarity_or_reason);

// prefix + "/" + key escaped as a pointer segment.
std::string join_pointer(std::string_view prefix, std::string_view key);

// Copies of every key, in the map's iteration order.
std::vector<std::string> collect_map_keys(const KeywordEntries& entries);

// Deeper pointers (more "/") first, then longer ones; a strict weak order for a stable sort.
bool pointer_depth_order(std::string_view a, std::string_view b);

}  // namespace vt::jcover
