#include "jsonschema/location_interner.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "json/hash.h"

namespace vt::jsonschema {

namespace {

// The block holding text number `index` of a shard (0: the shard's first texts, then blocks of
// twice as many texts each time), and its place inside that block.
std::pair<std::size_t, std::size_t> block_of(std::size_t index, std::size_t first) {
  const std::size_t scaled = index / first + 1;
  const auto block = static_cast<std::size_t>(std::bit_width(scaled) - 1);
  return {block, index - first * ((std::size_t{1} << block) - 1)};
}

}  // namespace

const std::string_view& LocationInterner::intern(std::string_view text) {
  return intern_text(text, json::hash_text(text));
}

const std::string_view& LocationInterner::intern_hashed(std::string_view text, std::size_t hash) {
  return intern_text(text, hash);
}

const std::string_view* LocationInterner::find(const Table* table, std::string_view text,
                                               std::uint64_t hash) {
  if (table == nullptr) return nullptr;
  for (std::size_t at = hash & table->mask;; at = (at + 1) & table->mask) {
    const Slot& slot = table->slots[at];
    const std::string_view* held = slot.text.load(std::memory_order_acquire);
    if (held == nullptr) return nullptr;
    if (slot.hash.load(std::memory_order_relaxed) == hash && *held == text) return held;
  }
}

std::string_view LocationInterner::keep_chars(Shard& shard, std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > shard.chars_left) {
    const std::size_t grown = std::min(kLargestChars, (kFirstChars * 4) << shard.chars_blocks.size());
    if (text.size() > grown / 4) {
      // A long text alone: the block being filled keeps its room for the next ones.
      auto& own = shard.chars_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(text.size()));
      std::memcpy(own.get(), text.data(), text.size());
      return {own.get(), text.size()};
    }
    shard.chars_next = shard.chars_blocks.emplace_back(std::make_unique_for_overwrite<char[]>(grown)).get();
    shard.chars_left = grown;
  }
  char* kept = shard.chars_next;
  std::memcpy(kept, text.data(), text.size());
  shard.chars_next += text.size();
  shard.chars_left -= text.size();
  return {kept, text.size()};
}

const std::string_view& LocationInterner::intern_text(std::string_view text, std::uint64_t hash) {
  // The top bits pick the shard, the low ones the slot inside it: the two stay independent.
  Shard& shard = shards_[hash >> (64 - kShardBits)];
  const std::size_t seen = shard.published.load(std::memory_order_acquire);
  if (const std::string_view* held = find(shard.table.load(std::memory_order_acquire), text, hash))
    return *held;
  std::lock_guard lock(shard.mutex);
  // Another thread may have added it, or grown the table, since the look without the lock.
  if (shard.published.load(std::memory_order_relaxed) != seen) {
    if (const std::string_view* held = find(shard.table.load(std::memory_order_relaxed), text, hash))
      return *held;
  }
  if (shard.first == nullptr) {
    shard.first = &firsts()[static_cast<std::size_t>(&shard - shards_.data())];
    shard.chars_next = shard.first->chars;
    shard.chars_left = kFirstChars;
  }
  const auto [block, offset] = block_of(shard.count, kFirstTexts);
  if (block > shard.blocks.size())
    shard.blocks.push_back(std::make_unique<std::string_view[]>(kFirstTexts << block));
  std::string_view* stored = block == 0 ? &shard.first->texts[offset] : &shard.blocks[block - 1][offset];
  *stored = keep_chars(shard, text);
  ++shard.count;
  const Table* current = shard.table.load(std::memory_order_relaxed);
  if (current == nullptr || shard.count * 2 > current->mask + 1) grow(shard);
  const Table& table = *shard.table.load(std::memory_order_relaxed);
  std::size_t at = hash & table.mask;
  while (table.slots[at].text.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & table.mask;
  table.slots[at].hash.store(hash, std::memory_order_relaxed);
  table.slots[at].text.store(stored, std::memory_order_release);
  shard.published.store(shard.count, std::memory_order_release);
  return *stored;
}

LocationInterner::First* LocationInterner::firsts() {
  // Made as constructed (empty slots and views): the room for characters is written before read.
  std::call_once(firsts_made_, [this] { firsts_ = std::make_unique_for_overwrite<First[]>(kShards); });
  return firsts_.get();
}

void LocationInterner::grow(Shard& shard) {
  const Table* old = shard.table.load(std::memory_order_relaxed);
  if (old == nullptr) {
    // The first table is empty as constructed.
    shard.table.store(&shard.first->table, std::memory_order_release);
    return;
  }
  auto table = std::make_unique<Table>((old->mask + 1) * 2);
  for (std::size_t i = 0; i <= old->mask; ++i) {
    const std::string_view* text = old->slots[i].text.load(std::memory_order_relaxed);
    if (text == nullptr) continue;
    const std::uint64_t hash = old->slots[i].hash.load(std::memory_order_relaxed);
    std::size_t at = hash & table->mask;
    while (table->slots[at].text.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & table->mask;
    table->slots[at].hash.store(hash, std::memory_order_relaxed);
    table->slots[at].text.store(text, std::memory_order_relaxed);
  }
  // Published whole: a reader that finds the new table sees every slot filled above.
  shard.table.store(table.get(), std::memory_order_release);
  shard.larger.push_back(std::move(table));
}

std::size_t LocationInterner::size() const {
  std::size_t count = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    count += shard.count;
  }
  return count;
}

}  // namespace vt::jsonschema
