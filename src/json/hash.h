// A structural hash of a JSON value, consistent with its `==`: equal values hash alike (numbers
// by their literal text, objects by their sorted members), so values can key hash maps.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/value.h"
#include "util/word_load.h"

namespace vt::json {

namespace hash_detail {

using util::load32;
using util::load64;

// Up to eight bytes as one word, read without passing the end.
inline std::uint64_t load_tail(const char* p, std::size_t n) {
  if (n >= 4) {
    return (static_cast<std::uint64_t>(load32(p)) << 32) | load32(p + n - 4);
  }
  if (n == 0) return 0;
  return (static_cast<std::uint64_t>(static_cast<unsigned char>(p[0])) << 16) |
         (static_cast<std::uint64_t>(static_cast<unsigned char>(p[n / 2])) << 8) |
         static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1]));
}

// The full product of two words, folded: the step that spreads every input bit over the result.
constexpr std::uint64_t fold_multiply(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

inline constexpr std::uint64_t kSecret0 = 0xa0761d6478bd642fULL;
inline constexpr std::uint64_t kSecret1 = 0xe7037ed1a0b428dbULL;
inline constexpr std::uint64_t kSecret2 = 0x8ebc6af09c88c6e3ULL;

// The seed of a text of `n` bytes.
constexpr std::uint64_t seed_of(std::size_t n) { return kSecret0 ^ fold_multiply(n ^ kSecret1, kSecret2); }

// The seeds of the texts of up to 16 bytes, the most hashed (keys, keywords), worked out once.
inline constexpr auto kShortSeeds = [] {
  std::array<std::uint64_t, 17> seeds{};
  for (std::size_t n = 0; n < seeds.size(); ++n) seeds[n] = seed_of(n);
  return seeds;
}();

// The last 1 to 16 bytes (`n` of them from `p` on) with the seed so far.
inline std::uint64_t finish(const char* p, std::size_t n, std::uint64_t seed) {
  std::uint64_t a;
  std::uint64_t b;
  if (n > 8) {
    a = load64(p);
    b = load64(p + n - 8);
  } else {
    a = load_tail(p, n);
    b = 0;
  }
  return fold_multiply(kSecret1 ^ n, fold_multiply(a ^ kSecret1, b ^ seed));
}

std::uint64_t hash_long_text(const char* p, std::size_t n);

}  // namespace hash_detail

// A hash of a text, 16 bytes at a time (texts of a document run long: descriptions, patterns);
// every byte counts. Short texts, the most hashed, are hashed where they are asked for.
inline std::uint64_t hash_text(std::string_view text) {
  if (text.size() > 16) return hash_detail::hash_long_text(text.data(), text.size());
  return hash_detail::finish(text.data(), text.size(), hash_detail::kShortSeeds[text.size()]);
}

// Walks the value with its own stack, so nesting depth costs no recursion.
std::size_t hash_value(const Value& value);

struct ValueHash {
  std::size_t operator()(const Value& value) const { return hash_value(value); }
};

}  // namespace vt::json
