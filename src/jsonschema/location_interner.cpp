#include "jsonschema/location_interner.h"

#include <functional>
#include <utility>

namespace vt::jsonschema {

namespace {

constexpr std::size_t kInitialSlots = 64;

}  // namespace

const std::string& LocationInterner::intern(std::string_view text) {
  return intern_text(text, std::hash<std::string_view>{}(text));
}

const std::string& LocationInterner::intern(std::string&& text) {
  const std::uint64_t hash = std::hash<std::string_view>{}(text);
  return intern_text(std::move(text), hash);
}

const std::string& LocationInterner::intern(std::string&& text, std::size_t& hash) {
  hash = std::hash<std::string_view>{}(text);
  return intern_text(std::move(text), hash);
}

template <typename Text>
const std::string& LocationInterner::intern_text(Text&& text, std::uint64_t hash) {
  const std::string_view view(text);
  // The top bits pick the shard, the low ones the slot inside it: the two stay independent.
  Shard& shard = shards_[hash >> (64 - kShardBits)];
  std::lock_guard lock(shard.mutex);
  if (shard.slots.empty()) shard.slots.resize(kInitialSlots);
  std::size_t mask = shard.slots.size() - 1;
  std::size_t at = hash & mask;
  for (; shard.slots[at].text != nullptr; at = (at + 1) & mask) {
    const Slot& slot = shard.slots[at];
    if (slot.hash == hash && *slot.text == view) return *slot.text;
  }
  const std::string* stored = &shard.texts.emplace_back(std::forward<Text>(text));
  if (shard.texts.size() * 2 > shard.slots.size()) {
    grow(shard);
    mask = shard.slots.size() - 1;
    for (at = hash & mask; shard.slots[at].text != nullptr; at = (at + 1) & mask) {
    }
  }
  shard.slots[at] = Slot{hash, stored};
  return *stored;
}

void LocationInterner::grow(Shard& shard) {
  std::vector<Slot> slots(shard.slots.size() * 2);
  const std::size_t mask = slots.size() - 1;
  for (const Slot& slot : shard.slots) {
    if (slot.text == nullptr) continue;
    std::size_t at = slot.hash & mask;
    while (slots[at].text != nullptr) at = (at + 1) & mask;
    slots[at] = slot;
  }
  shard.slots = std::move(slots);
}

std::size_t LocationInterner::size() const {
  std::size_t count = 0;
  for (const Shard& shard : shards_) {
    std::lock_guard lock(shard.mutex);
    count += shard.texts.size();
  }
  return count;
}

}  // namespace vt::jsonschema
