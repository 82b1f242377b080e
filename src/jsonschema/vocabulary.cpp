#include "jsonschema/vocabulary.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <type_traits>

#include "jsonschema/internal/schema_compiler.h"

namespace vt::jsonschema {

namespace {

using namespace internal;

constexpr DraftSet kBoth = DraftSet::both, k4 = DraftSet::draft4, k2020 = DraftSet::draft2020, kNone = DraftSet::none;
constexpr ValueShape kPlain = ValueShape::plain, kSchema = ValueShape::schema, kList = ValueShape::schema_list,
                     kMap = ValueShape::schema_map;
constexpr Annotation kNo = Annotation::none, kNote = Annotation::plain, kReaders = Annotation::for_readers;
constexpr bool kAsserts = true, kQuiet = false, kCompanion = true, kAlone = false;

// name, drafts, shape, asserts, annotation, companion, coverage, compile entry
constexpr KeywordInfo kVocabulary[] = {
    // Identifiers, references and places for definitions.
    {"$ref", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::reference, compile_ref},
    {"$dynamicRef", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::counted, compile_dynamic_ref},
    // An older draft's: counted, never compiled.
    {"$recursiveRef", kNone, kPlain, kQuiet, kNo, kAlone, Coverage::counted, nullptr},
    {"$dynamicAnchor", k2020, kPlain, kQuiet, kNo, kAlone, Coverage::none, nullptr},
    {"$id", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    {"$anchor", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    {"$schema", kBoth, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    {"$vocabulary", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    {"$comment", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    {"$defs", k2020, kMap, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    {"definitions", k4, kMap, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    // Meta-data, and OpenAPI's "example".
    {"title", kBoth, kPlain, kQuiet, kReaders, kAlone, Coverage::none, nullptr},
    {"description", kBoth, kPlain, kQuiet, kReaders, kAlone, Coverage::none, nullptr},
    {"examples", k2020, kPlain, kQuiet, kReaders, kAlone, Coverage::none, nullptr},
    {"deprecated", k2020, kPlain, kQuiet, kReaders, kAlone, Coverage::none, nullptr},
    {"readOnly", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    {"writeOnly", k2020, kPlain, kQuiet, kNote, kAlone, Coverage::none, nullptr},
    {"default", kBoth, kPlain, kQuiet, kNote, kAlone, Coverage::example, nullptr},
    {"example", kNone, kPlain, kQuiet, kNote, kAlone, Coverage::example, nullptr},
    // Any instance.
    {"type", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::alternatives, compile_type},
    {"enum", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::alternatives, compile_enum},
    {"const", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::counted, compile_const},
    {"format", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::format, compile_format},
    // OpenAPI's: null admitted besides the "type" (compiled by the OpenAPI layer).
    {"nullable", kNone, kPlain, kAsserts, kNo, kAlone, Coverage::valid_only_when_true, nullptr},
    // An annotation, as every "x-" word.
    {"x-nullable", kNone, kPlain, kAsserts, kNote, kAlone, Coverage::valid_only_when_true, nullptr},
    // Numbers. Draft 4's boolean exclusive bounds are read by "minimum" and "maximum".
    {"minimum", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, compile_bound},
    {"maximum", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, compile_bound},
    {"exclusiveMinimum", k2020, kPlain, kAsserts, kNo, kCompanion, Coverage::valid_only_when_false,
     compile_exclusive_bound},
    {"exclusiveMaximum", k2020, kPlain, kAsserts, kNo, kCompanion, Coverage::valid_only_when_false,
     compile_exclusive_bound},
    {"multipleOf", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, compile_multiple_of},
    // Strings.
    {"minLength", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::valid_only_at_zero, compile_string_length},
    {"maxLength", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, compile_string_length},
    {"pattern", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::pattern, compile_pattern},
    // The content of a string: counted, never compiled.
    {"contentEncoding", k2020, kPlain, kQuiet, kNo, kAlone, Coverage::counted, nullptr},
    {"contentMediaType", k2020, kPlain, kQuiet, kNo, kAlone, Coverage::counted, nullptr},
    {"contentSchema", k2020, kSchema, kQuiet, kNo, kAlone, Coverage::none, nullptr},
    // Arrays. "contains" reads "minContains" and "maxContains".
    {"items", kBoth, ValueShape::items, kAsserts, kNo, kAlone, Coverage::items, compile_items},
    {"additionalItems", k4, kSchema, kAsserts, kNo, kCompanion, Coverage::additional, compile_additional_items},
    {"prefixItems", k2020, kList, kAsserts, kNo, kAlone, Coverage::prefix_items, compile_prefix_items},
    {"contains", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, compile_contains},
    {"minContains", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr},
    {"maxContains", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::counted, nullptr},
    {"minItems", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::valid_only_at_zero, compile_item_count},
    {"maxItems", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, compile_item_count},
    {"uniqueItems", kBoth, kPlain, kAsserts, kNo, kCompanion, Coverage::valid_only_when_false, compile_unique_items},
    {"unevaluatedItems", k2020, kSchema, kAsserts, kNo, kCompanion, Coverage::additional, compile_unevaluated_items},
    // Objects.
    {"properties", kBoth, kMap, kAsserts, kNo, kCompanion, Coverage::properties, compile_properties},
    {"patternProperties", kBoth, kMap, kAsserts, kNo, kCompanion, Coverage::properties, compile_pattern_properties},
    {"additionalProperties", kBoth, kSchema, kAsserts, kNo, kCompanion, Coverage::additional,
     compile_additional_properties},
    {"unevaluatedProperties", k2020, kSchema, kAsserts, kNo, kCompanion, Coverage::additional,
     compile_unevaluated_properties},
    {"required", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::name_list, compile_required},
    {"minProperties", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::valid_only_at_zero, compile_property_count},
    {"maxProperties", kBoth, kPlain, kAsserts, kNo, kAlone, Coverage::counted, compile_property_count},
    {"dependencies", k4, ValueShape::dependency_map, kAsserts, kNo, kAlone, Coverage::dependencies,
     compile_dependencies},
    {"dependentRequired", k2020, kPlain, kAsserts, kNo, kAlone, Coverage::dependencies, compile_dependencies},
    {"dependentSchemas", k2020, kMap, kAsserts, kNo, kAlone, Coverage::dependencies, compile_dependencies},
    {"propertyNames", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, compile_property_names},
    // Combinators and conditionals. "if" reads "then" and "else".
    {"allOf", kBoth, kList, kAsserts, kNo, kCompanion, Coverage::combinator, compile_combinator},
    {"anyOf", kBoth, kList, kAsserts, kNo, kAlone, Coverage::combinator, compile_combinator},
    {"oneOf", kBoth, kList, kAsserts, kNo, kAlone, Coverage::combinator, compile_combinator},
    {"not", kBoth, kSchema, kAsserts, kNo, kAlone, Coverage::negation, compile_not},
    {"if", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, compile_if},
    {"then", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, nullptr},
    {"else", k2020, kSchema, kAsserts, kNo, kAlone, Coverage::subschema, nullptr},
};

constexpr std::size_t kWords = std::size(kVocabulary);

// Look-up: a hash of the name's length and of its first and last eight bytes into an
// open-addressed table of row numbers, laid out at compile time, an eighth full. A check below
// keeps every word within two slots of its hash (a new word that breaks it asks for another
// multiplier or more slots).
constexpr std::size_t kSlots = 512;
static_assert(std::has_single_bit(kSlots));
static_assert(kWords * 8 <= kSlots && kWords < 255);

// Up to eight bytes from `at`, as a little-endian number. At run time in at most two loads: from
// four bytes on, the first four and the last four (which overlap where fewer than eight).
constexpr std::uint64_t load(const char* at, std::size_t count) {
  std::uint64_t value = 0;
  if (std::is_constant_evaluated() || std::endian::native != std::endian::little || count < 4) {
    for (std::size_t i = 0; i < count; ++i) value |= std::uint64_t{static_cast<unsigned char>(at[i])} << (8 * i);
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

constexpr NameKey key_of(std::string_view name) {
  const std::size_t size = name.size();
  return {size, load(name.data(), size < 8 ? size : 8), size <= 8 ? 0 : load(name.data() + size - 8, 8)};
}

// The slot of a name: the top bits of a multiplicative hash.
constexpr std::size_t name_hash(const NameKey& key) {
  const std::uint64_t mixed = (key.head ^ std::rotl(key.tail, 29) ^ key.size) * 0x9E3779B97F4A7C15ULL;
  return static_cast<std::size_t>(mixed >> (64 - std::countr_zero(kSlots)));
}
constexpr std::size_t name_hash(std::string_view name) { return name_hash(key_of(name)); }

// Each row's key, by row.
constexpr std::array<NameKey, kWords> kKeys = [] {
  std::array<NameKey, kWords> keys{};
  for (std::size_t row = 0; row < kWords; ++row) keys[row] = key_of(kVocabulary[row].name);
  return keys;
}();

constexpr std::size_t kLongestName = [] {
  std::size_t longest = 0;
  for (const KeywordInfo& word : kVocabulary) longest = word.name.size() > longest ? word.name.size() : longest;
  return longest;
}();

// Row number + 1 by slot, 0 where empty.
constexpr std::array<std::uint8_t, kSlots> kSlotTable = [] {
  std::array<std::uint8_t, kSlots> slots{};
  for (std::size_t row = 0; row < kWords; ++row) {
    std::size_t slot = name_hash(kVocabulary[row].name);
    while (slots[slot] != 0) slot = (slot + 1) % kSlots;
    slots[slot] = static_cast<std::uint8_t>(row + 1);
  }
  return slots;
}();

// Every word within two slots of where its hash points.
constexpr bool probes_are_short() {
  for (std::size_t row = 0; row < kWords; ++row) {
    std::size_t slot = name_hash(kVocabulary[row].name);
    std::size_t probes = 1;
    while (kSlotTable[slot] != row + 1) {
      slot = (slot + 1) % kSlots;
      ++probes;
    }
    if (probes > 2) return false;
  }
  return true;
}
static_assert(probes_are_short());

constexpr bool rows_are_sound() {
  for (std::size_t i = 0; i < kWords; ++i) {
    const KeywordInfo& word = kVocabulary[i];
    for (std::size_t j = i + 1; j < kWords; ++j) {
      if (kVocabulary[j].name == word.name) return false;  // one row per word
    }
    // That a word compiles only under a draft that knows it, and an annotation to nothing, is a
    // unit test's: the address of a compile entry is no constant under the sanitizers.
    // A companion is credited where it can only be satisfied, which its coverage must allow.
    if (word.companion && (word.coverage == Coverage::counted || word.coverage == Coverage::none)) return false;
  }
  return true;
}
static_assert(rows_are_sound());

}  // namespace

const KeywordInfo* find_keyword(std::string_view name) {
  if (name.empty() || name.size() > kLongestName) return nullptr;
  const NameKey key = key_of(name);
  for (std::size_t slot = name_hash(key); kSlotTable[slot] != 0; slot = (slot + 1) % kSlots) {
    const std::size_t row = kSlotTable[slot] - 1;
    const NameKey& held = kKeys[row];
    // The keys hold every byte of a name of up to sixteen; only a longer one's middle is left.
    if (held.size == key.size && held.head == key.head && held.tail == key.tail &&
        (key.size <= 16 || std::memcmp(name.data() + 8, kVocabulary[row].name.data() + 8, key.size - 16) == 0)) {
      return &kVocabulary[row];
    }
  }
  return nullptr;
}

std::span<const KeywordInfo> keyword_vocabulary() { return kVocabulary; }

}  // namespace vt::jsonschema
