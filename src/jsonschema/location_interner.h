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

// Equal texts get the same stored view, at an address that stays put for the interner's life, and
// so do the characters it views: they are copied into blocks of the interner's own, a few texts'
// worth at a time, so holding a new text costs no allocation of its own.
// Safe to use from several threads at once: a text held already is found without taking a lock
// (the loading threads mostly meet texts that another one added first), and new texts are added
// to one of several separately locked shards, so builders on different threads rarely wait for
// each other. Whatever points into it keeps it alive by shared ownership.
class LocationInterner {
 public:
  LocationInterner() = default;
  LocationInterner(const LocationInterner&) = delete;
  LocationInterner& operator=(const LocationInterner&) = delete;

  const std::string_view& intern(std::string_view text);
  // The same, with the text's json::hash_text (by which the interner places its texts) known
  // already: a caller that keeps its own table of the texts hashes each of them once.
  const std::string_view& intern_hashed(std::string_view text, std::size_t hash);

  // Distinct texts held.
  std::size_t size() const;

 private:
  // A slot is written once, under its shard's lock: the hash first, then the text's address,
  // published with release order, so a reader that sees the address sees the hash too.
  struct Slot {
    std::atomic<std::uint64_t> hash{0};
    std::atomic<const std::string_view*> text{nullptr};  // null: empty
  };
  // Open addressing, at most half full. A full table is replaced by one twice its size; the old
  // one stays until the interner goes (readers may still be probing it), which costs at most as
  // much again as the current table. Every shard's first table and room for its first texts (their
  // views and characters) come in one allocation, made with the interner's first text: a small
  // document's load puts a few texts into each shard, and would otherwise pay an allocation per
  // shard for them.
  static constexpr std::size_t kFirstSlots = 16;
  static constexpr std::size_t kFirstTexts = 8;
  static constexpr std::size_t kFirstChars = 256;
  // Later blocks of characters: each twice the one before, up to the largest; a text longer than
  // a quarter of the next block gets a block of its own.
  static constexpr std::size_t kLargestChars = 64 * 1024;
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
    std::string_view texts[kFirstTexts];
    char chars[kFirstChars];
  };
  struct Shard {
    std::atomic<const Table*> table{nullptr};    // null until the first text
    mutable std::mutex mutex;                    // held to add a text
    First* first = nullptr;                      // in `firsts_`, set with the shard's first text
    std::vector<std::unique_ptr<Table>> larger;  // every table made after the first, the current one last
    // The texts' views, in places that never move: the first ones beside the first table, then
    // blocks each twice the size of the one before.
    std::vector<std::unique_ptr<std::string_view[]>> blocks;
    // Their characters: the first ones beside the first table, then blocks of `chars_blocks`.
    std::vector<std::unique_ptr<char[]>> chars_blocks;
    char* chars_next = nullptr;
    std::size_t chars_left = 0;
    std::size_t count = 0;  // texts held
    // Texts whose slots are filled, raised after each one: a caller that read it before its look
    // without the lock, and finds it unchanged under the lock, need not look again.
    std::atomic<std::size_t> published{0};
  };
  static constexpr std::size_t kShardBits = 4;

  static const std::string_view* find(const Table* table, std::string_view text, std::uint64_t hash);
  const std::string_view& intern_text(std::string_view text, std::uint64_t hash);
  // A copy of `text` in the shard's blocks of characters.
  static std::string_view keep_chars(Shard& shard, std::string_view text);
  static void grow(Shard& shard);
  // The shards' first tables, made once, by whichever shard takes a text first.
  First* firsts();

  static constexpr std::size_t kShards = std::size_t{1} << kShardBits;
  std::array<Shard, kShards> shards_;
  std::once_flag firsts_made_;
  std::unique_ptr<First[]> firsts_;
};

}  // namespace vt::jsonschema
