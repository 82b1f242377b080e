// The keyword-coverage record of one schema: one entry per JSON pointer of a constraint the
// schema contains, keyed exactly as the validator's trace reports locations. The entries' shape
// is built once per schema and shared; each use of the schema keeps only its counters.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/hash.h"
#include "json/value.h"
#include "jsonschema/validator.h"
#include "util/flat_table.h"
#include "util/shared.h"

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
  const_iterator find(std::string_view pointer) const { return at_index(index_of(pointer, hash_of(pointer))); }
  bool contains(std::string_view pointer) const { return index_of(pointer, hash_of(pointer)) != kAbsent; }
  std::size_t count(std::string_view pointer) const { return contains(pointer) ? 1 : 0; }
  // Throws std::out_of_range when there is none.
  KeywordEntry& at(std::string_view pointer);
  const KeywordEntry& at(std::string_view pointer) const;
  KeywordEntry& operator[](std::string_view pointer) { return try_emplace(pointer, KeywordEntry{}).first->second; }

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
  const_iterator at_index(std::uint32_t at) const { return at == kAbsent ? items_.end() : items_.begin() + at; }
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
std::uint8_t fill_needs(EntryKind kind, std::uint8_t polarity);
inline bool needs_met(std::uint8_t needs, const KeywordCounters& counters) {
  return !(needs & kNeverFull) && (!(needs & kNeedsValid) || counters.valid > 0) &&
         (!(needs & kNeedsInvalid) || counters.invalid > 0);
}

// A list of entry numbers held by one piece of a layout: each reads as the layout's number, the
// piece's own plus the piece's offset (kNone stays kNone).
class EntryNumbers {
 public:
  EntryNumbers() = default;
  EntryNumbers(const std::uint32_t* begin, const std::uint32_t* end, std::uint32_t offset)
      : begin_(begin), end_(end), offset_(offset) {}
  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const { return begin_ == end_; }
  std::uint32_t operator[](std::size_t i) const { return shifted(begin_[i]); }

  class Iterator {
   public:
    Iterator(const std::uint32_t* at, std::uint32_t offset) : at_(at), offset_(offset) {}
    std::uint32_t operator*() const { return shifted(*at_, offset_); }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return at_ == other.at_; }

   private:
    const std::uint32_t* at_;
    std::uint32_t offset_;
  };
  Iterator begin() const { return Iterator(begin_, offset_); }
  Iterator end() const { return Iterator(end_, offset_); }

 private:
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  static std::uint32_t shifted(std::uint32_t number, std::uint32_t offset) {
    return number == kNoEntry ? kNoEntry : number + offset;
  }
  std::uint32_t shifted(std::uint32_t number) const { return shifted(number, offset_); }
  const std::uint32_t* begin_ = nullptr;
  const std::uint32_t* end_ = nullptr;
  std::uint32_t offset_ = 0;
};

// The frozen shape of one schema's keyword coverage: entries by number (in the iteration order
// the build left them in; a composed layout numbers its own entries first, then each part's in
// the part's order), their pointer texts, kinds and polarities, and what tracing needs to
// reach an entry without building or hashing text: the entry of each location the schema's
// compiled validator reports, the valid-only companions of each entry, and the member entries of
// each "enum" and "type" array. A composed layout holds only its own entries and refers to the
// layouts of the shared parts it reaches for theirs; its tables of every entry in one piece are
// put together on its first trace. Immutable once built (besides what its first trace fills,
// and a part's session numbers, found once on first request), so every use of the same schema
// shares it. Its tables by text (and the texts' places in the interner), its companions and its
// members are made on the first use that needs them (a trace, a report, a look-up by text):
// until then it keeps its entries' texts in one buffer, and tells its size, kinds, polarities
// and keyword count from what it was built with.
class KeywordLayout {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;     // no entry
  static constexpr std::uint32_t kIgnored = 0xFFFFFFFEu;  // a location tracing skips

  // `schema` is the value the validator was compiled from (enum and type members are read from
  // it); `validator`, when given, binds its report locations to entry numbers.
  static std::shared_ptr<const KeywordLayout> build(KeywordEntries entries, util::Shared<json::Value> schema,
                                                    const jsonschema::Validator* validator);
  // The entries of one part that many schemas hold shared: `part` is the value at `base` in
  // each of them, and every entry's pointer lies at or below `base`. Its texts go to `interner`;
  // it binds no validator, and serves only as a piece of `compose`.
  static std::shared_ptr<const KeywordLayout> build_part(const KeywordEntries& entries, const json::Value& part,
                                                         std::string_view base,
                                                         std::shared_ptr<jsonschema::LocationInterner> interner);
  // A schema's own entries followed by the entries of the shared parts it reaches, numbered in
  // that order, bound to `validator`. No pointer of one piece may lie at or below another
  // piece's part (the caller makes sure), so each piece's companions and members stay its own,
  // and a text at or below a part's pointer is found in that part's table.
  static std::shared_ptr<const KeywordLayout> compose(const KeywordEntries& own, util::Shared<json::Value> schema,
                                                      const jsonschema::Validator& validator,
                                                      std::shared_ptr<const struct LayoutParts> parts);
  // The parts (`build_part` layouts) a composed layout takes, in their order, put together once
  // for every layout taking the same ones (null for none). `keeper` keeps every one of them.
  static std::shared_ptr<const LayoutParts> gather(std::vector<const KeywordLayout*> parts,
                                                   std::shared_ptr<const void> keeper);

  std::size_t size() const { return size_; }
  const std::string_view& pointer(std::size_t entry) const {
    ensure_filled();
    if (entry < own_count_) return *pointers_[entry];
    const Piece piece = piece_of(entry);
    return *piece.layout->pointers_[entry - piece.offset];
  }
  EntryKind kind(std::size_t entry) const { return shape(entry).kind; }
  std::uint8_t polarity(std::size_t entry) const { return shape(entry).polarity; }
  // The entry under that pointer, kNone when there is none.
  std::uint32_t find(std::string_view pointer) const;
  // Kind keyword entries: all-covered asks every one of them to be full.
  std::size_t keyword_count() const { return keyword_count_; }

  // The entry a report location names, by its text: kIgnored for locations through "$dynamicRef"
  // or "$recursiveRef", kNone when the layout has no entry there.
  std::uint32_t entry_of_report(std::string_view location) const;
  // Whether the layout was bound to this validator's locations; then `entry_of_location` answers
  // for any location it reports as `entry_of_report` would for its text, mostly by its number.
  // The first call for the bound validator fills the tables by number (from any thread), which
  // `entry_of_location` reads: ask this first.
  bool bound_to(const jsonschema::Validator& validator) const;
  std::uint32_t entry_of_location(const jsonschema::SharedLocation& location) const {
    const std::uint32_t number = location.number();
    const std::uint32_t entry =
        number < jsonschema::kSessionLocation ? entry_by_number_[number] : entry_of_session_number(number);
    // A shared location published after the layout's parts were bound is found by its text.
    return entry == kNone ? entry_of_report(*location) : entry;
  }
  // Valid-only keyword entries credited when this entry is traced valid.
  EntryNumbers companions(std::size_t entry) const {
    const Tables* tables = nullptr;
    std::uint32_t offset = 0;
    const Links* links = links_at(entry, tables, offset);
    if (links == nullptr) return {};
    const std::uint32_t* list = tables->companion_list.data();
    return EntryNumbers(list + links->companions_begin, list + links->companions_end, offset);
  }
  // For an "enum" or "type" keyword holding an array: its members (in the schema) and the entry
  // of each member (kNone where there is none); an empty list otherwise.
  const json::Array* members(std::size_t entry) const {
    const Tables* tables = nullptr;
    std::uint32_t offset = 0;
    const Links* links = links_at(entry, tables, offset);
    return links == nullptr ? nullptr : links->members;
  }
  EntryNumbers member_entries(std::size_t entry) const {
    const Tables* tables = nullptr;
    std::uint32_t offset = 0;
    const Links* links = links_at(entry, tables, offset);
    if (links == nullptr) return {};
    const std::uint32_t* list = tables->member_list.data();
    return EntryNumbers(list + links->members_begin, list + links->members_end, offset);
  }
  bool is_enum(std::size_t entry) const {
    if (const Tables* joined = joined_.load(std::memory_order_acquire)) return joined->shapes[entry].is_enum;
    ensure_filled();
    return shape(entry).is_enum;
  }
  // How many shared parts it was put together from (compose), 0 for a layout built whole.
  std::size_t part_count() const;
  // What fills the entry: fill_needs of its kind and polarity.
  std::uint8_t needs(std::size_t entry) const { return shape(entry).needs; }
  // What counting a report on an entry reads of it, in one look: what fills it, whether it is a
  // keyword entry, and whether it has companions or members (which counting it valid credits).
  struct TraceShape {
    std::uint8_t needs = 0;
    bool keyword = false;
    bool linked = false;
  };
  TraceShape trace_shape(std::size_t entry) const {
    const Tables* joined = joined_.load(std::memory_order_acquire);
    if (joined == nullptr) ensure_filled();
    const Shape& found = joined != nullptr ? joined->shapes[entry] : shape(entry);
    return TraceShape{found.needs, found.kind == EntryKind::keyword, found.links != kNone};
  }

 private:
  struct Shape {
    EntryKind kind = EntryKind::keyword;
    std::uint8_t polarity = 0;
    bool is_enum = false;
    std::uint8_t needs = 0;
    std::uint32_t links = kNone;  // its Links, for the few entries that have any
  };
  struct Links {
    std::uint32_t entry = 0;  // whose links they are
    std::uint32_t companions_begin = 0, companions_end = 0;
    std::uint32_t members_begin = 0, members_end = 0;
    const json::Array* members = nullptr;
  };
  // What tracing reads of each entry, by number.
  struct Tables {
    std::vector<Shape> shapes;
    std::vector<Links> links;
    std::vector<std::uint32_t> companion_list;
    std::vector<std::uint32_t> member_list;
  };
  // The layout whose own entries hold an entry, and the number its first one has here.
  struct Piece {
    const KeywordLayout* layout;
    std::uint32_t offset;
  };
  Piece piece_of(std::size_t entry) const;
  const Shape& shape(std::size_t entry) const {
    if (const Tables* joined = joined_.load(std::memory_order_acquire)) return joined->shapes[entry];
    const Piece piece = piece_of(entry);
    return piece.layout->own_.shapes[entry - piece.offset];
  }
  // The links of an entry and the tables holding them, with the offset their numbers take.
  const Links* links_at(std::size_t entry, const Tables*& tables, std::uint32_t& offset) const {
    if (const Tables* joined = joined_.load(std::memory_order_acquire)) {
      const std::uint32_t at = joined->shapes[entry].links;
      tables = joined;
      return at == kNone ? nullptr : &joined->links[at];
    }
    ensure_filled();
    return piece_links_at(entry, tables, offset);
  }
  const Links* piece_links_at(std::size_t entry, const Tables*& tables, std::uint32_t& offset) const;
  Links& links_of(std::size_t entry);
  // A composed layout's tables of every entry: its own, then each part's renumbered.
  void join_tables() const;
  std::uint32_t entry_of_session_number(std::uint32_t number) const;
  // The entries' kinds and polarities, and their texts kept for `fill`.
  void take(const KeywordEntries& entries);
  // The texts held where they are kept for good, the table by text, the companions and the
  // members (found in the schema at `base_`); once, on the first use that needs them. A composed
  // layout fills its parts too.
  void ensure_filled() const {
    if (!filled_.load(std::memory_order_acquire)) fill_once();
  }
  void fill_once() const;
  void fill();
  void place_in_table(std::size_t entry, std::size_t hash);
  // The entry under that pointer among its own entries.
  std::uint32_t find_own(std::string_view pointer) const;
  void bind(const jsonschema::Validator& validator);
  util::Shared<json::Value> schema_;
  // Until filled: every own entry's text (its start and size among the texts), the places first
  // and the texts after them, in one allocation.
  struct Span {
    std::uint32_t start;
    std::uint32_t size;
  };
  struct Pending {
    std::unique_ptr<Span[]> spans;
    const char* texts = nullptr;  // in the same allocation, after the spans
  };
  Pending pending_;
  mutable std::once_flag fill_flag_;
  mutable std::atomic<bool> filled_{false};
  // Each own entry's text: held by the validator's interner (where its report locations are
  // too), or without a validator by the layout itself (its views of the texts the build wrote,
  // which it then keeps).
  std::vector<const std::string_view*> pointers_;
  std::shared_ptr<jsonschema::LocationInterner> interner_;
  std::unique_ptr<std::string_view[]> own_texts_;
  // Its own entries' tables. `joined_` leads to what the layout is read through once filled: its
  // own tables for a layout without parts, for a composed one the tables its first trace joins
  // with its parts' (null until then; the kinds and polarities are read piece by piece).
  Tables own_;
  mutable Tables joined_tables_;
  mutable std::atomic<const Tables*> joined_{nullptr};
  std::size_t size_ = 0;  // its own entries and its parts' entries
  std::vector<std::uint32_t> slots_;  // open addressing by pointer text: entry + 1, 0 when empty
  // The bound validator, and its report locations by number.
  std::optional<jsonschema::Validator> bound_;
  mutable std::vector<std::uint32_t> entry_by_number_;
  // The locations it reports from parts shared with its compile session: open addressing by
  // number (0 when empty: session numbers have their top bit set), each slot with its entry
  // beside it, so a lookup touches one cache line.
  struct SessionSlot {
    std::uint32_t number = 0;
    std::uint32_t entry = kNone;
  };
  mutable std::vector<SessionSlot> session_slots_;
  mutable std::once_flag bound_tables_;
  mutable std::atomic<bool> bound_filled_{false};
  void fill_bound_tables() const;
  std::size_t keyword_count_ = 0;
  // The pieces a composed layout took (null for none). Its own entries come first; each part's
  // follow from its offset after them. Its table by pointer text holds its own entries only, and
  // each part's root leads to the part's table.
  std::shared_ptr<const LayoutParts> parts_;
  std::size_t own_count_ = 0;
  friend struct LayoutParts;
  std::string base_;  // a part's pointer, and its hash
  std::size_t base_hash_ = 0;
  // A part's entries by the numbers its session gave their texts (the number, then the part's
  // entry or kIgnored), found once, for the first session asked about: every composed layout of
  // the load takes them from here instead of looking up each text again.
  struct SessionBinding {
    std::uint32_t number;
    std::uint32_t entry;
  };
  // Null when the part was bound for another session.
  const std::vector<SessionBinding>* session_binding(const jsonschema::SessionLocations& session) const;
  void bind_session(const jsonschema::SessionLocations& session, std::uint32_t offset,
                    std::vector<SessionBinding>& bound) const;
  mutable std::once_flag session_bound_;
  mutable const jsonschema::SessionLocations* binding_session_ = nullptr;
  mutable std::vector<SessionBinding> session_binding_;
};

// The parts a composed layout takes: their layouts in order, where each one's entries start
// (counted from the first part's), and each one by the hash of its pointer.
struct LayoutParts {
  // Held by `keeper` (one owner for all of a load's parts: taking them counts no reference on
  // each, which the loading threads would write to at once).
  std::vector<const KeywordLayout*> layouts;
  std::shared_ptr<const void> keeper;
  std::vector<std::uint32_t> offsets;
  // Open addressing by the hash of each part's pointer: the part's place + 1, 0 when empty.
  std::vector<std::uint32_t> root_slots;
  std::size_t size = 0;
  std::size_t keyword_count = 0;
};

inline std::size_t KeywordLayout::part_count() const { return parts_ ? parts_->layouts.size() : 0; }

inline KeywordLayout::Piece KeywordLayout::piece_of(std::size_t entry) const {
  if (entry < own_count_) return Piece{this, 0};
  const std::vector<std::uint32_t>& offsets = parts_->offsets;
  const auto after = std::upper_bound(offsets.begin(), offsets.end(), static_cast<std::uint32_t>(entry - own_count_));
  const auto part = static_cast<std::size_t>(after - offsets.begin()) - 1;
  return Piece{parts_->layouts[part], offsets[part] + static_cast<std::uint32_t>(own_count_)};
}

// What the traces of one use learned of its layout, kept for the next ones: the entry of each
// report number met, and whether that entry's counts may be held beside the number. A few
// thousand numbers at most for a large body's schema, found here in a small table rather than
// in the layout's table of every location the schema reaches.
class NumberMemo {
 public:
  struct Known {
    std::uint32_t entry = 0;
    bool here = false;
  };
  const Known* find(std::uint32_t number) const { return known_.find(number); }
  // `number` must not be known yet.
  void add(std::uint32_t number, Known known) { known_.try_emplace(number, known); }
  std::size_t size() const { return known_.size(); }

 private:
  util::FlatTable<std::uint32_t, Known, util::NumberHash> known_;
};

// A layout made on its first use rather than with its schema: most schemas of a large document
// are never traced, and a report lays out those it reads as it reads them. Made once, by
// whichever thread asks first (the others wait for it); what making needed is let go then.
class DeferredLayout {
 public:
  DeferredLayout() = default;
  DeferredLayout(const DeferredLayout&) = delete;
  DeferredLayout& operator=(const DeferredLayout&) = delete;
  virtual ~DeferredLayout() = default;

  const KeywordLayout& get() {
    if (const KeywordLayout* made = made_.load(std::memory_order_acquire)) [[likely]] return *made;
    return make_once();
  }

 protected:
  // Called once, under the lock; null stands for a layout of no entries. Lets go what it used.
  virtual std::shared_ptr<const KeywordLayout> make() = 0;

 private:
  const KeywordLayout& make_once();

  std::atomic<const KeywordLayout*> made_{nullptr};
  std::mutex mutex_;
  std::shared_ptr<const KeywordLayout> layout_;
};

// One use of a schema (a parameter, a body media type, a response media type): the shared layout
// and this use's counters, allocated when a counter first moves, plus the use's own totals.
class KeywordMap {
 public:
  KeywordMap();
  explicit KeywordMap(std::shared_ptr<const KeywordLayout> layout);
  // A map whose layout is made when first needed.
  explicit KeywordMap(std::shared_ptr<DeferredLayout> deferred);
  // A map of exactly these entries and counters, with no schema behind it (hand-made maps).
  explicit KeywordMap(const KeywordEntries& entries);

  std::uint64_t presence_count = 0;
  double all_covered_at = 0.0;
  bool all_covered = false;

  const KeywordLayout& layout() const { return layout_ != nullptr ? *layout_ : deferred_->get(); }
  std::size_t size() const { return layout().size(); }
  bool empty() const { return layout().size() == 0; }
  const std::string_view& pointer(std::size_t entry) const { return layout().pointer(entry); }
  std::uint32_t find(std::string_view pointer) const { return layout().find(pointer); }
  bool contains(std::string_view pointer) const { return layout().find(pointer) != KeywordLayout::kNone; }
  // The entry as a whole: the layout's kind and polarity with this use's counters.
  KeywordEntry entry(std::size_t entry) const;
  // The entry under that pointer; throws std::out_of_range when there is none.
  KeywordEntry at(std::string_view pointer) const;

  // This use's counters of one entry, allocating the counters on first use. After raising a
  // counter through it, call `settle` with the entry's fullness from before.
  KeywordCounters& counters(std::size_t entry) {
    if (counters_.empty()) [[unlikely]] counters_.resize(layout().size());
    return counters_[entry];
  }
  bool is_full(std::size_t entry) const {
    return needs_met(layout().needs(entry), counters_.empty() ? KeywordCounters{} : counters_[entry]);
  }
  // Stamps `covered_at` when the entry just turned full and keeps the running count of full
  // keyword entries (all-covered follows it).
  void settle(std::size_t entry, bool was_full, double timestamp) {
    if (was_full || !is_full(entry)) return;
    counters_[entry].covered_at = timestamp;
    if (layout().kind(entry) == EntryKind::keyword) ++full_keywords_;
  }
  // The same, for an entry whose shape the caller has read (its counters exist).
  void settle(std::size_t entry, bool was_full, double timestamp, KeywordLayout::TraceShape shape) {
    if (was_full || !needs_met(shape.needs, counters_[entry])) return;
    counters_[entry].covered_at = timestamp;
    if (shape.keyword) ++full_keywords_;
  }
  // Only the running count, for counters raised without a stamp.
  void count_full(std::size_t entry, bool was_full) {
    if (!was_full && layout().kind(entry) == EntryKind::keyword && is_full(entry)) ++full_keywords_;
  }
  // Sets `all_covered` when every keyword entry is full; it never turns false again.
  void update_all_covered() {
    if (!all_covered && full_keywords_ == layout().keyword_count()) all_covered = true;
  }

  // Every (pointer, entry), in entry order.
  class Iterator {
   public:
    Iterator(const KeywordMap* map, std::size_t index) : map_(map), index_(index) {}
    std::pair<const std::string_view&, KeywordEntry> operator*() const {
      return {map_->pointer(index_), map_->entry(index_)};
    }
    Iterator& operator++() {
      ++index_;
      return *this;
    }
    bool operator==(const Iterator& other) const { return index_ == other.index_; }

   private:
    const KeywordMap* map_;
    std::size_t index_;
  };
  Iterator begin() const { return Iterator(this, 0); }
  Iterator end() const { return Iterator(this, size()); }

  // Kept by the tracing of this use only (which has the map to itself while it runs).
  NumberMemo& number_memo() { return number_memo_; }
  // The entry of the schema's root location (""), which every trace reports last: looked up by
  // its text once per use.
  std::uint32_t root_entry() {
    if (!root_entry_known_) {
      root_entry_ = layout().entry_of_report("");
      root_entry_known_ = true;
    }
    return root_entry_;
  }

 private:
  std::shared_ptr<const KeywordLayout> layout_;  // null where deferred_ makes it
  std::shared_ptr<DeferredLayout> deferred_;
  std::vector<KeywordCounters> counters_;  // empty until a counter moves
  std::size_t full_keywords_ = 0;
  NumberMemo number_memo_;
  std::uint32_t root_entry_ = KeywordLayout::kNone;
  bool root_entry_known_ = false;
};

// The entry's counters meet what fills it (fill_needs).
bool entry_is_full(const KeywordEntry& entry);

// A new entry with zero counters unless the pointer already has one: the first insertion wins,
// so entries a builder placed before the walk survive it. The text is copied in only when used.
void insert_keyword_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind, Polarity polarity);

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
//
// `parts` stand for the entries of shared parts kept apart from `entries` (none of them at or
// below another's pointer or an entry's): each counts for the entries above it as one keyword
// at its pointer that is valid only when all of the part's are.
struct PartKeywords {
  std::string_view pointer;
  std::size_t depth = 0;  // how many "/" the pointer holds
  bool any_keyword = false;
  bool all_valid_only = true;
};
void propagate_valid_only(KeywordEntries& entries, std::span<const PartKeywords> parts = {});
// What a part's entries (propagated already) count for above it.
PartKeywords part_keywords(std::string_view pointer, const KeywordEntries& entries);

// "invalid_pattern", "untraceable_media_type".
const char* untraceable_reason_word(UntraceableReason reason);

}  // namespace vt::jcover
