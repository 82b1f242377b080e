/*
 * Stores a schema's coverage entries in insertion order, with a probed table of entry numbers over
 * them and a parallel list of each text's hash, holder hash, depth and holder size. Every
 * insertion goes through place_hashed, which grows the table before probing. It then copies a new
 * text into blocks the object owns, unless hold already put it there. Hashes chain one segment at
 * a time through step_hash, so a text hashed whole and the same text built by hold_joined from a
 * held prefix land in the same slot.
 */
#include "jcover/keyword_entries.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

#include "jcover/internal/text.h"
#include "json/hash.h"
#include "json/pointer.h"

namespace vt::jcover {

const char* untraceable_reason_word(UntraceableReason reason) {
  return reason == UntraceableReason::invalid_pattern ? "invalid_pattern" : "untraceable_media_type";
}

// An untraceable entry never counts as full, whatever its counters.
bool entry_is_full(const KeywordEntry& entry) {
  return needs_met(fill_needs(entry.kind, entry.polarity),
                   KeywordCounters{entry.valid, entry.invalid, entry.not_applicable, entry.covered_at});
}

// First insertion wins: an existing entry keeps its kind, polarity and counters.
void insert_keyword_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind,
                          Polarity polarity) {
  KeywordEntry entry;
  entry.kind = kind;
  entry.polarity = static_cast<std::uint8_t>(polarity);
  entries.try_emplace(pointer, entry);
}

void mark_entry(KeywordEntries& entries, std::string_view pointer, EntryKind kind,
                std::uint8_t polarity_or_reason) {
  KeywordEntry entry;
  entry.kind = kind;
  entry.polarity = polarity_or_reason;
  entries.insert_or_assign(pointer, entry);
}

// The reserve covers the unescaped text; each "~" or "/" in key costs one more character.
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
  for (const auto& [key, entry] : entries) keys.emplace_back(key);
  return keys;
}

// Equal depth and size compare equivalent, so a stable sort keeps insertion order among them. E.g.
// "/a/b" sorts before "/abcdef", and "/ab/c" before "/a/b".
bool pointer_depth_order(std::string_view a, std::string_view b) {
  const std::size_t depth_a = internal::slash_count(a);
  const std::size_t depth_b = internal::slash_count(b);
  if (depth_a != depth_b) return depth_a > depth_b;
  return a.size() > b.size();
}

namespace {

constexpr std::size_t kFirstItems = 16;

// The top 32 bits, kept in each slot; the low bits pick the slot, so the tag still tells apart
// texts that share one.
std::uint32_t hash_tag(std::size_t hash) { return static_cast<std::uint32_t>(std::uint64_t{hash} >> 32); }

// A text's hash goes one segment at a time: the hash so far taken with the segment's own.
constexpr std::uint64_t kTextSeed = 0x2d358dccaa6c78a5ULL;
constexpr std::uint64_t kStepKey = 0x9E3779B97F4A7C15ULL;
// The segment is the escaped text between two "/", as stored, so hashes_of and hold_joined hash
// the same bytes.
inline std::size_t step_hash(std::uint64_t up, std::string_view segment) {
  return static_cast<std::size_t>(json::hash_detail::fold_multiply(up ^ kStepKey, json::hash_text(segment)));
}

}  // namespace

// E.g. "/a/b": the empty first segment gives h0 = step_hash(kTextSeed, ""), then h1 =
// step_hash(h0, "a") for "/a" and h2 = step_hash(h1, "b"); the answer is {h2, h1, 2}, 2 being the
// size of "/a". Since h0 is also the hash of "", the holder of "/a" is "", matching hold_joined on
// an empty prefix.
KeywordEntries::TextHashes KeywordEntries::hashes_of(std::string_view text) {
  // The text before the first "/" (empty for a pointer) is the first segment; "" holds a text
  // without any "/".
  std::size_t slash = text.find('/');
  std::size_t hash = step_hash(kTextSeed, text.substr(0, slash));
  if (slash == std::string_view::npos)
    return TextHashes{hash, text.empty() ? hash : step_hash(kTextSeed, {}), 0};
  for (;;) {
    const std::size_t up = hash;
    const std::size_t next = text.find('/', slash + 1);
    const std::size_t end = next == std::string_view::npos ? text.size() : next;
    hash = step_hash(up, text.substr(slash + 1, end - slash - 1));
    if (next == std::string_view::npos) return TextHashes{hash, up, slash};
    slash = next;
  }
}

KeywordEntries::KeywordEntries(std::initializer_list<std::pair<const std::string, KeywordEntry>> entries) {
  for (const auto& item : entries) try_emplace(item.first, item.second);
}

KeywordEntries::KeywordEntries(const KeywordEntries& other) { *this = other; }

KeywordEntries& KeywordEntries::operator=(const KeywordEntries& other) {
  if (this == &other) return *this;
  // The texts are copied into blocks of these entries; the order, the hashes and the table stay.
  std::size_t total = 0;
  // Summing first lets one room call supply a single block for every copied text.
  for (const auto& [pointer, entry] : other.items_) total += pointer.size();
  // What room these entries had is used again.
  clear_keeping_room();
  // Table and meta refer to entries by position, and the items are copied in the same order, so
  // neither needs a rebuild.
  meta_ = other.meta_;
  slots_ = other.slots_;
  items_.reserve(other.items_.size());
  if (total > 0) room(total);
  for (const auto& [pointer, entry] : other.items_) items_.emplace_back(hold(pointer), entry);
  return *this;
}

namespace {
constexpr std::size_t kFirstBlock = 960;
// The most entries whose room `clear_keeping_room` keeps.
constexpr std::size_t kKeptEntries = 1024;
}  // namespace

// Views that hold gave out before this call point into space that later texts overwrite, so none
// may be used afterwards.
void KeywordEntries::clear_keeping_room() {
  // Lists grown beyond 1024 entries or 4096 slots are released instead of kept.
  if (items_.capacity() > kKeptEntries || slots_.capacity() > 4 * kKeptEntries) {
    items_ = {};
    meta_ = {};
    slots_ = {};
  } else {
    items_.clear();
    meta_.clear();
    slots_.clear();
  }
  // A first block above kFirstBlock was sized by new_block for one long text; dropping it lets the
  // next first block start at the normal size.
  if (!blocks_.empty() && first_block_ > kFirstBlock) blocks_.clear();  // made for one long text
  if (blocks_.size() > 1) blocks_.resize(1);
  free_ = blocks_.empty() ? nullptr : blocks_.front().get();
  left_ = blocks_.empty() ? 0 : first_block_;
}

char* KeywordEntries::new_block(std::size_t size) {
  // Blocks twice the size of the one before, from under 1 KiB up to 256 KiB, or the text's
  // size. Most schemas' texts fit the first one, which the allocator serves from its small
  // bins without first merging the small blocks freed so far.
  const std::size_t next = std::min<std::size_t>(kFirstBlock << blocks_.size(), 262144);
  // E.g. with two blocks held, the next is 960 << 2 = 3840 bytes, while a 5000-byte text gets
  // exactly 5000. Whatever was left in the previous block stays unused.
  const std::size_t block = std::max(next, size);
  if (blocks_.empty()) first_block_ = block;
  blocks_.push_back(std::make_unique_for_overwrite<char[]>(block));
  free_ = blocks_.back().get();
  left_ = block;
  return free_;
}

std::string_view KeywordEntries::hold(std::string_view text) {
  if (text.empty()) return std::string_view();
  char* at = room(text.size());
  std::memcpy(at, text.data(), text.size());
  free_ += text.size();
  left_ -= text.size();
  return std::string_view(at, text.size());
}

std::string_view KeywordEntries::hold_joined(std::string_view prefix, std::string_view key) {
  std::size_t escapes = 0;
  // The count of "~" and "/" runs only when json::next_to_escape stops before the key's end.
  if (json::next_to_escape(key) != key.size()) {
    for (char c : key) escapes += (c == '~' || c == '/') ? 1 : 0;
  }
  // E.g. prefix "/properties" and key "a/b" give "/properties/a~1b": 11 + 1 + 3 + 1 = 16
  // characters.
  const std::size_t size = prefix.size() + 1 + key.size() + escapes;
  char* at = room(size);
  char* out = at;
  // An empty view may carry a null pointer, which memcpy must not receive even for zero bytes.
  if (!prefix.empty()) std::memcpy(out, prefix.data(), prefix.size());
  out += prefix.size();
  *out++ = '/';
  if (escapes == 0) {
    if (!key.empty()) std::memcpy(out, key.data(), key.size());
  } else {
    for (char c : key) {
      if (c == '~') {
        *out++ = '~';
        *out++ = '0';
      } else if (c == '/') {
        *out++ = '~';
        *out++ = '1';
      } else {
        *out++ = c;
      }
    }
  }
  free_ += size;
  left_ -= size;
  return std::string_view(at, size);
}

std::string_view KeywordEntries::hold_joined(std::string_view prefix, std::size_t index) {
  // Digits go least significant first and are copied back reversed; 24 places hold any 64-bit
  // value, and the do loop writes "0" for 0. E.g. "/allOf" and 12 give "/allOf/12".
  char digits[24];
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + index % 10);
    index /= 10;
  } while (index != 0);
  const std::size_t size = prefix.size() + 1 + count;
  char* at = room(size);
  char* out = at;
  if (!prefix.empty()) std::memcpy(out, prefix.data(), prefix.size());
  out += prefix.size();
  *out++ = '/';
  while (count > 0) *out++ = digits[--count];
  free_ += size;
  left_ -= size;
  return std::string_view(at, size);
}

KeywordEntries::HeldText KeywordEntries::hold_text(std::string_view text) {
  const TextHashes hashes = hashes_of(text);
  return HeldText{hold(text), hashes.hash, hashes.up_hash,
                  static_cast<std::uint32_t>(internal::slash_count(text)),
                  static_cast<std::uint32_t>(hashes.up_size)};
}

KeywordEntries::HeldText KeywordEntries::hold_joined(const HeldText& prefix, std::string_view key) {
  const std::string_view joined = hold_joined(prefix.text, key);
  // Only the new segment is hashed, chained on the prefix's hash. This equals hashes_of of the
  // joined text when the prefix came from hold_text or hold_joined. The prefix's hash and size
  // become the holder's.
  return HeldText{joined, step_hash(prefix.hash, joined.substr(prefix.text.size() + 1)), prefix.hash,
                  prefix.depth + 1, static_cast<std::uint32_t>(prefix.text.size())};
}

KeywordEntries::HeldText KeywordEntries::hold_joined(const HeldText& prefix, std::size_t index) {
  const std::string_view joined = hold_joined(prefix.text, index);
  return HeldText{joined, step_hash(prefix.hash, joined.substr(prefix.text.size() + 1)), prefix.hash,
                  prefix.depth + 1, static_cast<std::uint32_t>(prefix.text.size())};
}

void KeywordEntries::rebuild(std::size_t slot_count) {
  // slot_count must be a power of two for the mask; texts are not compared on reinsertion because
  // the entries are already distinct.
  slots_.assign(slot_count, Slot{});
  const std::size_t mask = slot_count - 1;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    std::size_t slot = meta_[i].hash & mask;
    while (slots_[slot].entry != 0) slot = (slot + 1) & mask;
    slots_[slot] = Slot{static_cast<std::uint32_t>(i + 1), hash_tag(meta_[i].hash)};
  }
}

// Returns the slot holding the text or the first empty one; the caller reads the slot's entry
// number to tell which.
std::size_t KeywordEntries::slot_of(std::string_view pointer, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = hash_tag(hash);
  std::size_t slot = hash & mask;
  for (; slots_[slot].entry != 0; slot = (slot + 1) & mask) {
    if (slots_[slot].tag == tag && items_[slots_[slot].entry - 1].first == pointer) break;
  }
  return slot;
}

std::uint32_t KeywordEntries::index_of(std::string_view pointer, std::size_t hash) const {
  if (slots_.empty()) return kAbsent;
  const std::uint32_t entry = slots_[slot_of(pointer, hash)].entry;
  return entry == 0 ? kAbsent : entry - 1;
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::place(std::string_view pointer, bool held,
                                                                const KeywordEntry& entry,
                                                                std::uint32_t depth) {
  return place_hashed(
      pointer, held, entry, hashes_of(pointer),
      depth == kUncountedDepth ? static_cast<std::uint32_t>(internal::slash_count(pointer)) : depth);
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::place_hashed(std::string_view pointer, bool held,
                                                                       const KeywordEntry& entry,
                                                                       TextHashes hashes,
                                                                       std::uint32_t depth) {
  const std::size_t hash = hashes.hash;
  // Growth comes before probing so the slot found belongs to the final table. E.g. the 17th entry
  // sees (16 + 1) * 2 = 34 > 32, and the table goes from 32 to 128 slots.
  if ((items_.size() + 1) * 2 > slots_.size()) {
    // Room for the first entries from the start, each list small enough for the allocator to
    // serve from its per-thread cache: a schema made of shared parts walks a few entries of its own.
    // A full table grows fourfold, so a large walk places its entries again only a few times.
    if (slots_.empty()) {
      items_.reserve(kFirstItems);
      meta_.reserve(kFirstItems);
    }
    rebuild(slots_.empty() ? 2 * kFirstItems : slots_.size() * 4);
  }
  const std::size_t slot = slot_of(pointer, hash);
  // An existing entry is returned untouched, and its text is not held again.
  if (slots_[slot].entry != 0) return {items_.begin() + (slots_[slot].entry - 1), false};
  items_.emplace_back(held ? pointer : hold(pointer), entry);
  meta_.push_back(Meta{hash, hashes.up_hash, depth, static_cast<std::uint32_t>(hashes.up_size)});
  // The entry number is the new size, its index + 1, since 0 marks an empty slot. Iterators into
  // items_ go stale once it grows or loses an entry.
  slots_[slot] = Slot{static_cast<std::uint32_t>(items_.size()), hash_tag(hash)};
  return {items_.end() - 1, true};
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::try_emplace(std::string_view pointer,
                                                                      const KeywordEntry& entry) {
  return place(pointer, false, entry);
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::try_emplace_held(std::string_view held,
                                                                           const KeywordEntry& entry) {
  return place(held, true, entry);
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::try_emplace_held(const HeldText& held,
                                                                           const KeywordEntry& entry) {
  // Uses the held text's recorded hashes and depth without hashing or counting again.
  return place_hashed(held.text, true, entry, TextHashes{held.hash, held.up_hash, held.up_size}, held.depth);
}

std::pair<KeywordEntries::iterator, bool> KeywordEntries::insert_or_assign(std::string_view pointer,
                                                                           const KeywordEntry& entry) {
  auto placed = try_emplace(pointer, entry);
  if (!placed.second) placed.first->second = entry;
  return placed;
}

// An erased text stays in the blocks, and later entries shift down one place, so the whole table
// is rebuilt at its current size.
std::size_t KeywordEntries::erase(std::string_view pointer) {
  const std::uint32_t at = index_of(pointer, hash_of(pointer));
  if (at == kAbsent) return 0;
  items_.erase(items_.begin() + at);
  meta_.erase(meta_.begin() + at);
  rebuild(slots_.size());
  return 1;
}

KeywordEntry& KeywordEntries::at(std::string_view pointer) {
  const std::uint32_t at = index_of(pointer, hash_of(pointer));
  if (at == kAbsent) throw std::out_of_range("no keyword entry at " + std::string(pointer));
  return items_[at].second;
}

const KeywordEntry& KeywordEntries::at(std::string_view pointer) const {
  return const_cast<KeywordEntries&>(*this).at(pointer);
}

}  // namespace vt::jcover
