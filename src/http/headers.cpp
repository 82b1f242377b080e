#include "http/headers.h"

#include <sys/random.h>

#include <algorithm>
#include <bit>
#include <random>

#include "http/siphash.h"
#include "util/ascii.h"
#include "util/utf8.h"
#include "util/word_load.h"

namespace vt::http {
namespace {

using util::ascii_lower;

HashSeed random_keys() {
  HashSeed keys;
  std::uint64_t buffer[2];
  if (getrandom(buffer, sizeof buffer, 0) == static_cast<ssize_t>(sizeof buffer)) {
    keys.k0 = buffer[0];
    keys.k1 = buffer[1];
  } else {
    std::random_device device;
    keys.k0 = (static_cast<std::uint64_t>(device()) << 32) | device();
    keys.k1 = (static_cast<std::uint64_t>(device()) << 32) | device();
  }
  return keys;
}

// One system call per thread, then a distinct key per map: stepping k0 gives unrelated SipHash
// functions, so maps still differ from each other without a system call for every request.
HashSeed draw_seed() {
  thread_local HashSeed keys = random_keys();
  const HashSeed seed = keys;
  ++keys.k0;
  return seed;
}

// Names are nearly always ASCII, whose Unicode lower-case form is the ASCII one. (A non-ASCII name
// can still fold to an ASCII one, the Kelvin sign to "k", so both sides must be ASCII.)
// Eight bytes at once, 'A'-'Z' lowered and every other byte (those from 0x80 too) kept, as
// ascii_lower does byte by byte: each byte's low seven bits are compared against the letters'
// bounds by additions that stay within the byte.
std::uint64_t ascii_lower_word(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const std::uint64_t low_bits = word & ~kHigh;
  const std::uint64_t at_least_a = low_bits + (0x80 - 'A') * kOnes;   // high bit: >= 'A'
  const std::uint64_t above_z = low_bits + (0x80 - 'Z' - 1) * kOnes;  // high bit: > 'Z'
  const std::uint64_t upper = at_least_a & ~above_z & ~word & kHigh;
  return word | (upper >> 2);  // 0x80 >> 2 is the case bit 0x20
}

// The name's bytes in the order write() takes them: the first in the word's lowest byte.
std::uint64_t load_word(const char* bytes) {
  std::uint64_t word = util::load64(bytes);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

// equal_ignoring_ascii_case, eight bytes at a time: the lowered words of both texts compared.
bool equal_ascii_words(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t i = 0;
  for (; i + 8 <= a.size(); i += 8) {
    if (ascii_lower_word(load_word(a.data() + i)) != ascii_lower_word(load_word(b.data() + i))) return false;
  }
  for (; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::uint64_t hash_ascii_name(std::string_view name, const HashSeed& seed) {
  SipHasher13 hasher(seed.k0, seed.k1);
  std::size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) hasher.write_word(ascii_lower_word(load_word(name.data() + i)));
  for (; i < name.size(); ++i) hasher.write(static_cast<std::uint8_t>(ascii_lower(name[i])));
  hasher.write(0xFF);
  return hasher.finish();
}

bool unicode_names_equal(std::string_view a, std::string_view b) {
  if (util::is_ascii(a) && util::is_ascii(b)) return equal_ascii_words(a, b);
  LowercaseCursor left(a), right(b);
  while (true) {
    const auto l = next_lowercase_char(left);
    const auto r = next_lowercase_char(right);
    if (l != r) return false;
    if (!l) return true;
  }
}

bool names_equal(FoldKind a_kind, std::string_view a, FoldKind b_kind, std::string_view b) {
  if (a_kind == FoldKind::ascii && b_kind == FoldKind::ascii) return equal_ascii_words(a, b);
  return unicode_names_equal(a, b);
}

std::uint64_t hash_unicode_name(std::string_view name, const HashSeed& seed) {
  if (util::is_ascii(name)) return hash_ascii_name(name, seed);  // the same bytes go in
  SipHasher13 hasher(seed.k0, seed.k1);
  LowercaseCursor cursor(name);
  std::string encoded;
  while (const auto cp = next_lowercase_char(cursor)) {
    if (*cp < 0x80) {
      hasher.write(static_cast<std::uint8_t>(*cp));
      continue;
    }
    encoded.clear();
    util::append_utf8(encoded, *cp);
    for (char byte : encoded) hasher.write(static_cast<std::uint8_t>(byte));
  }
  hasher.write(0xFF);
  return hasher.finish();
}

}  // namespace

std::optional<char32_t> next_lowercase_char(LowercaseCursor& cursor) {
  if (cursor.pending_next < cursor.pending_count) {
    return cursor.pending.chars[cursor.pending_next++];
  }
  if (cursor.pos >= cursor.text.size()) return std::nullopt;
  const auto byte = static_cast<unsigned char>(cursor.text[cursor.pos]);
  if (byte < 0x80) {
    ++cursor.pos;
    return static_cast<char32_t>(ascii_lower(static_cast<char>(byte)));
  }
  const LowerMapping mapping = lowercase_mapping(util::next_code_point(cursor.text, cursor.pos));
  if (mapping.count > 1) {
    cursor.pending = mapping;
    cursor.pending_next = 1;
    cursor.pending_count = mapping.count;
  }
  return mapping.chars[0];
}

namespace {

std::uint64_t hash_name(FoldKind kind, std::string_view name, const HashSeed& seed) {
  if (kind == FoldKind::unicode) return hash_unicode_name(name, seed);
  return hash_ascii_name(name, seed);
}

}  // namespace

std::uint64_t hash_header_name(const HeaderKey& key, const HashSeed& seed) {
  return hash_name(key.kind, key.name, seed);
}

namespace {

// Names that are both pure ASCII are equal exactly when their ASCII lower-case forms are, under
// either fold; otherwise the keys' own comparison decides.
bool ordered_names_equal(const HeaderKey& stored, bool stored_ascii, FoldKind kind, std::string_view name,
                         bool name_ascii) {
  if (stored_ascii && name_ascii) return equal_ascii_words(stored.name, name);
  return names_equal(stored.kind, stored.name, kind, name);
}

}  // namespace

void HeaderMap::reserve(std::size_t count) {
  entries_.reserve(count);
  if (!hashed() && count <= kOrderedEntries) return;
  hashes_.reserve(count);
  std::size_t slot_count = 8;
  while (slot_count < count * 2) slot_count *= 2;  // load factor at most one half
  if (!hashed()) {
    start_hashing(slot_count);
  } else if (slot_count > slots_.size()) {
    rehash(slot_count);
  }
}

void HeaderMap::start_hashing(std::size_t slot_count) {
  // A map searched in order never hashes: its seed is drawn only now (a map hashes at most once).
  seed_ = draw_seed();
  hashes_.clear();
  hashes_.reserve(entries_.size() + 1);
  for (const HeaderEntry& entry : entries_) hashes_.push_back(hash_header_name(entry.key, seed_));
  non_ascii_names_ = 0;
  rehash(slot_count);
}

void HeaderMap::rehash(std::size_t slot_count) {
  slots_.assign(slot_count, kEmpty);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = hashes_[i] & mask();
    while (slots_[slot] != kEmpty) slot = (slot + 1) & mask();
    slots_[slot] = static_cast<std::uint32_t>(i + 1);
  }
}

std::size_t HeaderMap::ordered_index(FoldKind kind, std::string_view name, bool name_ascii) const {
  for (std::size_t index = 0; index < entries_.size(); ++index) {
    const bool stored_ascii = ((non_ascii_names_ >> index) & 1U) == 0;
    if (ordered_names_equal(entries_[index].key, stored_ascii, kind, name, name_ascii)) return index;
  }
  return entries_.size();
}

HeaderMap::Place HeaderMap::locate(FoldKind kind, std::string_view name) {
  if (!hashed()) {
    const bool name_ascii = util::is_ascii(name);
    if (const std::size_t index = ordered_index(kind, name, name_ascii); index < entries_.size()) {
      return {index, 0, 0, true};
    }
    if (entries_.size() < kOrderedEntries && name.size() <= kOrderedNameBytes) {
      return {entries_.size(), 0, 0, name_ascii};
    }
    std::size_t slot_count = 8;
    while (slot_count < (entries_.size() + 1) * 2) slot_count *= 2;
    start_hashing(slot_count);  // the name is new: its slot is found below
  }
  if ((entries_.size() + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
  const std::uint64_t hash = hash_name(kind, name, seed_);
  std::size_t slot = hash & mask();
  for (; slots_[slot] != kEmpty; slot = (slot + 1) & mask()) {
    const std::size_t index = slots_[slot] - 1;
    if (hashes_[index] == hash &&
        names_equal(entries_[index].key.kind, entries_[index].key.name, kind, name)) {
      return {index, slot, hash, true};
    }
  }
  return {entries_.size(), slot, hash, true};
}

HeaderEntry& HeaderMap::add(const Place& place) {
  if (hashed()) {
    slots_[place.slot] = static_cast<std::uint32_t>(entries_.size() + 1);
    hashes_.push_back(place.hash);
  } else if (!place.name_ascii) {
    non_ascii_names_ |= 1U << entries_.size();
  }
  return entries_.emplace_back();
}

std::optional<std::string> HeaderMap::insert(HeaderKey key, std::string value) {
  const Place place = locate(key.kind, key.name);
  if (place.index < entries_.size()) {
    std::string previous = std::move(entries_[place.index].value);
    entries_[place.index].value = std::move(value);
    return previous;
  }
  HeaderEntry& entry = add(place);
  entry.key = std::move(key);
  entry.value = std::move(value);
  return std::nullopt;
}

bool HeaderMap::put(std::string_view name, std::string_view value) {
  const Place place = locate(FoldKind::unicode, name);
  if (place.index < entries_.size()) {
    entries_[place.index].value.assign(value);
    return true;
  }
  HeaderEntry& entry = add(place);
  entry.key.name.assign(name);
  entry.value.assign(value);
  return false;
}

const std::string* HeaderMap::find(std::string_view name) const {
  if (entries_.empty()) return nullptr;
  if (!hashed()) {
    const std::size_t index = ordered_index(FoldKind::unicode, name, util::is_ascii(name));
    return index < entries_.size() ? &entries_[index].value : nullptr;
  }
  const std::uint64_t hash = hash_unicode_name(name, seed_);
  for (std::size_t slot = hash & mask(); slots_[slot] != kEmpty; slot = (slot + 1) & mask()) {
    const std::size_t index = slots_[slot] - 1;
    if (hashes_[index] == hash && unicode_names_equal(entries_[index].key.name, name)) {
      return &entries_[index].value;
    }
  }
  return nullptr;
}

namespace {

// The set's order: shorter names first, then by their bytes.
bool folded_before(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

}  // namespace

void HeaderNameSet::add(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  LowercaseCursor cursor(name);
  while (std::optional<char32_t> c = next_lowercase_char(cursor)) util::append_utf8(folded, *c);
  auto position = std::lower_bound(folded_.begin(), folded_.end(), folded, folded_before);
  if (position != folded_.end() && *position == folded) return;
  lengths_ |= folded.size() < 64 ? std::uint64_t{1} << folded.size() : 0;
  folded_.insert(position, std::move(folded));
}

bool HeaderNameSet::keeps(std::string_view name) const {
  if (!util::is_ascii(name)) return true;  // the map's folding decides
  return keeps_ascii(name);
}

bool HeaderNameSet::keeps_ascii(std::string_view name) const {
  // An ASCII name folds to itself lowered, byte for byte: only names of its length can match.
  if (name.size() < 64 && ((lengths_ >> name.size()) & 1U) == 0) return false;
  auto first =
      std::lower_bound(folded_.begin(), folded_.end(), name.size(),
                       [](const std::string& folded, std::size_t size) { return folded.size() < size; });
  for (; first != folded_.end() && first->size() == name.size(); ++first) {
    if (equal_ascii_words(*first, name)) return true;
  }
  return false;
}

std::optional<std::string> insert_header(HeaderMap& map, HeaderKey key, std::string value) {
  return map.insert(std::move(key), std::move(value));
}

const std::string* get_header(const HeaderMap& map, std::string_view name) { return map.find(name); }

}  // namespace vt::http
