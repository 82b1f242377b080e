// Schema location texts held once for everything that shares an interner: the validators one
// load compiles reach the same components through many schemas, and each of them would otherwise
// keep its own copy of every location below such a component.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vt::jsonschema {

// Equal texts get the same stored string, at an address that stays put for the interner's life.
// Safe to use from several threads at once (the texts are spread over separately locked shards,
// so builders on different threads rarely wait for each other). Whatever points into it keeps
// it alive by shared ownership.
class LocationInterner {
 public:
  LocationInterner() = default;
  LocationInterner(const LocationInterner&) = delete;
  LocationInterner& operator=(const LocationInterner&) = delete;

  const std::string& intern(std::string_view text);
  // Takes the text over when it is new.
  const std::string& intern(std::string&& text);
  // The same, handing out the text's std::hash<std::string_view> as well, which the interner
  // computes anyway: a caller that keeps its own table of the texts need not hash them again.
  const std::string& intern(std::string&& text, std::size_t& hash);

  // Distinct texts held.
  std::size_t size() const;

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const std::string* text = nullptr;  // null: empty
  };
  struct Shard {
    mutable std::mutex mutex;
    std::deque<std::string> texts;
    std::vector<Slot> slots;  // open addressing, at most half full
  };
  static constexpr std::size_t kShardBits = 4;

  template <typename Text>
  const std::string& intern_text(Text&& text, std::uint64_t hash);
  static void grow(Shard& shard);

  std::array<Shard, std::size_t{1} << kShardBits> shards_;
};

}  // namespace vt::jsonschema
