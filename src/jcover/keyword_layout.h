// The frozen shape of one schema's keyword coverage, shared by every use of the schema: its
// entries by number, and what tracing reads to reach an entry without building or hashing text.
// A layout is built from a schema's entries (keyword_entries.h), put together from the layouts of
// the shared parts it reaches, or made on first use (DeferredLayout).
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jcover/keyword_entries.h"
#include "json/value.h"
#include "jsonschema/validator.h"
#include "util/shared.h"

namespace vt::jcover {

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
  static std::shared_ptr<const KeywordLayout> build_part(
      const KeywordEntries& entries, const json::Value& part, std::string_view base,
      std::shared_ptr<jsonschema::LocationInterner> interner);
  // A schema's own entries followed by the entries of the shared parts it reaches, numbered in
  // that order, bound to `validator`. No pointer of one piece may lie at or below another
  // piece's part (the caller makes sure), so each piece's companions and members stay its own,
  // and a text at or below a part's pointer is found in that part's table.
  static std::shared_ptr<const KeywordLayout> compose(const KeywordEntries& own,
                                                      util::Shared<json::Value> schema,
                                                      const jsonschema::Validator& validator,
                                                      std::shared_ptr<const struct PartLayouts> parts);
  // The parts (`build_part` layouts) a composed layout takes, in their order, put together once
  // for every layout taking the same ones (null for none). `keeper` keeps every one of them.
  static std::shared_ptr<const PartLayouts> gather(std::vector<const KeywordLayout*> parts,
                                                   std::shared_ptr<const void> keeper);
  // The layout of no entries, which a map without a schema takes.
  static const std::shared_ptr<const KeywordLayout>& empty();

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
  std::size_t size_ = 0;              // its own entries and its parts' entries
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
  std::shared_ptr<const PartLayouts> parts_;
  std::size_t own_count_ = 0;
  friend struct PartLayouts;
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

// The layouts of the shared parts a composed layout takes, in order, where each one's entries
// start (counted from the first part's), and each one by the hash of its pointer.
struct PartLayouts {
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
  const auto after =
      std::upper_bound(offsets.begin(), offsets.end(), static_cast<std::uint32_t>(entry - own_count_));
  const auto part = static_cast<std::size_t>(after - offsets.begin()) - 1;
  return Piece{parts_->layouts[part], offsets[part] + static_cast<std::uint32_t>(own_count_)};
}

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
    if (const KeywordLayout* made = made_.load(std::memory_order_acquire)) [[likely]]
      return *made;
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

}  // namespace vt::jcover
