// Reading a few bytes at any address as one word, in the machine's byte order: the word-at-a-time
// scans, comparisons and hashes of texts.
#pragma once

#include <cstdint>
#include <cstring>

namespace vt::util {

inline std::uint64_t load64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

inline std::uint32_t load32(const char* p) {
  std::uint32_t word;
  std::memcpy(&word, p, sizeof word);
  return word;
}

}  // namespace vt::util
