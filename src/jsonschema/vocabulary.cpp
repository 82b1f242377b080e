#include "jsonschema/vocabulary.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "jsonschema/keywords/families.h"
#include "util/invariant.h"

namespace vt::jsonschema {

namespace {

// Look-up: a hash of the name's length and of its first and last eight bytes into an
// open-addressed table of row numbers, laid out once, at most an eighth full. Every word lies
// within two slots of its hash (a new word that breaks it asks for another multiplier or more
// slots).
constexpr std::size_t kSlots = 512;
static_assert(std::has_single_bit(kSlots));
constexpr std::size_t kMostWords = kSlots / 8;
static_assert(kMostWords < 255);

// Up to eight bytes from `at`, as a little-endian number, in at most two loads: from four bytes
// on, the first four and the last four (which overlap where fewer than eight).
std::uint64_t load(const char* at, std::size_t count) {
  std::uint64_t value = 0;
  if (std::endian::native != std::endian::little || count < 4) {
    for (std::size_t i = 0; i < count; ++i)
      value |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
  } else if (count == 8) {
    std::memcpy(&value, at, 8);
  } else {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::memcpy(&first, at, 4);
    std::memcpy(&last, at + count - 4, 4);
    value = first | (std::uint64_t{last} << (8 * (count - 4)));
  }
  return value;
}

// What a look-up reads of a name: its length and its first and last eight bytes (the last ones
// only past eight), which hold every byte of a name of up to sixteen.
struct NameKey {
  std::size_t size;
  std::uint64_t head;
  std::uint64_t tail;
};

NameKey key_of(std::string_view name) {
  const std::size_t size = name.size();
  return {size, load(name.data(), size < 8 ? size : 8), size <= 8 ? 0 : load(name.data() + size - 8, 8)};
}

// The slot of a name: the top bits of a multiplicative hash.
constexpr std::size_t name_hash(const NameKey& key) {
  const std::uint64_t mixed = (key.head ^ std::rotl(key.tail, 29) ^ key.size) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(mixed >> (64 - std::countr_zero(kSlots)));
}

// The rows of every family, one after another, and what finds them.
struct Vocabulary {
  std::array<KeywordInfo, kMostWords> rows{};
  std::size_t count = 0;
  std::array<NameKey, kMostWords> keys{};    // each row's, by row
  std::size_t longest = 0;                   // name
  std::array<std::uint8_t, kSlots> slots{};  // row number + 1 by slot, 0 where empty

  Vocabulary() {
    for (const auto family :
         {keywords::reference_words(), keywords::metadata_words(), keywords::any_instance_words(),
          keywords::number_words(), keywords::string_words(), keywords::array_words(),
          keywords::object_words(), keywords::combinator_words()}) {
      if (count + family.size() > kMostWords) invariant_failed("The vocabulary outgrew its look-up table");
      std::copy(family.begin(), family.end(), rows.begin() + static_cast<std::ptrdiff_t>(count));
      count += family.size();
    }
    for (std::size_t row = 0; row < count; ++row) {
      const std::string_view name = rows[row].name;
      keys[row] = key_of(name);
      longest = std::max(longest, name.size());
      std::size_t slot = name_hash(keys[row]);
      for (std::size_t probes = 1; slots[slot] != 0; ++probes) {
        if (probes == 2)
          invariant_failed("The vocabulary's word \"" + std::string(name) + "\" lies far from its hash");
        slot = (slot + 1) % kSlots;
      }
      slots[slot] = static_cast<std::uint8_t>(row + 1);
    }
  }
};

const Vocabulary& vocabulary() {
  static const Vocabulary made;
  return made;
}

}  // namespace

const KeywordInfo* find_keyword(std::string_view name) {
  const Vocabulary& words = vocabulary();
  if (name.empty() || name.size() > words.longest) return nullptr;
  const NameKey key = key_of(name);
  for (std::size_t slot = name_hash(key); words.slots[slot] != 0; slot = (slot + 1) % kSlots) {
    const std::size_t row = words.slots[slot] - 1;
    const NameKey& held = words.keys[row];
    // The keys hold every byte of a name of up to sixteen; only a longer one's middle is left.
    if (held.size == key.size && held.head == key.head && held.tail == key.tail &&
        (key.size <= 16 ||
         std::memcmp(name.data() + 8, words.rows[row].name.data() + 8, key.size - 16) == 0)) {
      return &words.rows[row];
    }
  }
  return nullptr;
}

std::span<const KeywordInfo> keyword_vocabulary() {
  const Vocabulary& words = vocabulary();
  return {words.rows.data(), words.count};
}

}  // namespace vt::jsonschema
