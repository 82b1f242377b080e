// Schema location texts held once for everything that shares an interner: the validators one
// load compiles reach the same components through many schemas, and each of them would otherwise
// keep its own copy of every location below such a component.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vt::jsonschema {

// Equal texts get the same stored string, at an address that stays put for the interner's life.
// Safe to use from several threads at once: a text held already is found without taking a lock
// (the loading threads mostly meet texts that another one added first), and new texts are added
// to one of several separately locked shards, so builders on different threads rarely wait for
// each other. Whatever points into it keeps it alive by shared ownership.
class LocationInterner {
 public:
  LocationInterner() = default;
  LocationInterner(const LocationInterner&) = delete;
  LocationInterner& operator=(const LocationInterner&) = delete;

  const std::string& intern(std::string_view text);
  // Takes the text over when it is new.
  const std::string& intern(std::string&& text);
  // The same, handing out the text's std::hash<std::string_view> as well.
  const std::string& intern(std::string&& text, std::size_t& hash);
  // The same, with the text's json::hash_text (by which the interner places its texts) known
  // already: a caller that keeps its own table of the texts hashes each of them once.
  const std::string& intern_hashed(std::string_view text, std::size_t hash);

  // Distinct texts held.
  std::size_t size() const;

 private:
  // A slot is written once, under its shard's lock: the hash first, then the text's address,
  // published with release order, so a reader that sees the address sees the hash too.
  struct Slot {
    std::atomic<std::uint64_t> hash{0};
    std::atomic<const std::string*> text{nullptr};  // null: empty
  };
  // Open addressing, at most half full. A full table is replaced by one twice its size; the old
  // one stays until the interner goes (readers may still be probing it), which costs at most as
  // much again as the current table. Every shard's first table and room for its first texts come
  // in one allocation, made with the interner's first text: a small document's load puts a few
  // texts into each shard, and would otherwise pay an allocation per shard for them.
  static constexpr std::size_t kFirstSlots = 16;
  static constexpr std::size_t kFirstTexts = 8;
  struct Table {
    Table(std::size_t size, Slot* first) : mask(size - 1), slots(first) {}
    explicit Table(std::size_t size) : mask(size - 1), owned(new Slot[size]), slots(owned.get()) {}
    std::size_t mask;
    std::unique_ptr<Slot[]> owned;
    Slot* slots;
  };
  struct First {
    Slot slots[kFirstSlots];
    Table table{kFirstSlots, slots};
    std::string texts[kFirstTexts];
  };
  struct Shard {
    std::atomic<const Table*> table{nullptr};  // null until the first text
    mutable std::mutex mutex;  // held to add a text
    First* first = nullptr;    // in `firsts_`, set with the shard's first text
    std::vector<std::unique_ptr<Table>> larger;  // every table made after the first, the current one last
    // The texts, in places that never move: the first ones beside the first table, then blocks
    // each twice the size of the one before.
    std::vector<std::unique_ptr<std::string[]>> blocks;
    std::size_t count = 0;  // texts held
    // Texts whose slots are filled, raised after each one: a caller that read it before its look
    // without the lock, and finds it unchanged under the lock, need not look again.
    std::atomic<std::size_t> published{0};
  };
  static constexpr std::size_t kShardBits = 4;

  static const std::string* find(const Table* table, std::string_view text, std::uint64_t hash);
  template <typename Text>
  const std::string& intern_text(Text&& text, std::uint64_t hash);
  static void grow(Shard& shard);
  // The shards' first tables, made once, by whichever shard takes a text first.
  First* firsts();

  static constexpr std::size_t kShards = std::size_t{1} << kShardBits;
  std::array<Shard, kShards> shards_;
  std::once_flag firsts_made_;
  std::unique_ptr<First[]> firsts_;
};

}  // namespace vt::jsonschema
