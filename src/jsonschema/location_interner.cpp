#include "jsonschema/location_interner.h"

#include <bit>
#include <functional>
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

const std::string& LocationInterner::intern(std::string_view text) {
  return intern_text(text, json::hash_text(text));
}

const std::string& LocationInterner::intern(std::string&& text) {
  const std::uint64_t hash = json::hash_text(text);
  return intern_text(std::move(text), hash);
}

const std::string& LocationInterner::intern(std::string&& text, std::size_t& hash) {
  hash = std::hash<std::string_view>{}(text);
  const std::uint64_t held_by = json::hash_text(text);
  return intern_text(std::move(text), held_by);
}

const std::string& LocationInterner::intern_hashed(std::string_view text, std::size_t hash) {
  return intern_text(text, hash);
}

const std::string* LocationInterner::find(const Table* table, std::string_view text, std::uint64_t hash) {
  if (table == nullptr) return nullptr;
  for (std::size_t at = hash & table->mask;; at = (at + 1) & table->mask) {
    const Slot& slot = table->slots[at];
    const std::string* held = slot.text.load(std::memory_order_acquire);
    if (held == nullptr) return nullptr;
    if (slot.hash.load(std::memory_order_relaxed) == hash && *held == text) return held;
  }
}

template <typename Text>
const std::string& LocationInterner::intern_text(Text&& text, std::uint64_t hash) {
  const std::string_view view(text);
  // The top bits pick the shard, the low ones the slot inside it: the two stay independent.
  Shard& shard = shards_[hash >> (64 - kShardBits)];
  const std::size_t seen = shard.published.load(std::memory_order_acquire);
  if (const std::string* held = find(shard.table.load(std::memory_order_acquire), view, hash)) return *held;
  std::lock_guard lock(shard.mutex);
  // Another thread may have added it, or grown the table, since the look without the lock.
  if (shard.published.load(std::memory_order_relaxed) != seen) {
    if (const std::string* held = find(shard.table.load(std::memory_order_relaxed), view, hash)) return *held;
  }
  if (shard.first == nullptr) shard.first = &firsts()[static_cast<std::size_t>(&shard - shards_.data())];
  const auto [block, offset] = block_of(shard.count, kFirstTexts);
  if (block > shard.blocks.size()) shard.blocks.push_back(std::make_unique<std::string[]>(kFirstTexts << block));
  std::string* stored = block == 0 ? &shard.first->texts[offset] : &shard.blocks[block - 1][offset];
  *stored = std::forward<Text>(text);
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
  std::call_once(firsts_made_, [this] { firsts_ = std::make_unique<First[]>(kShards); });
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
    const std::string* text = old->slots[i].text.load(std::memory_order_relaxed);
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
