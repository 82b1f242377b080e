// SipHash-1-3, fed one byte at a time, or eight at once where the bytes fill a whole word:
// header names are hashed while they are lower-cased, without building a lower-cased copy.
// Keyed by a per-map random seed so that request headers chosen by a client cannot force
// collisions.
#pragma once

#include <bit>
#include <cstdint>

namespace vt::http {

class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(std::uint8_t byte) {
    tail_ |= static_cast<std::uint64_t>(byte) << (8 * (length_ & 7));
    ++length_;
    if ((length_ & 7) == 0) {
      v3_ ^= tail_;
      round();
      v0_ ^= tail_;
      tail_ = 0;
    }
  }

  // The eight bytes of `word`, the first in its lowest byte, as eight write() calls would take
  // them; only while the bytes written so far fill whole words.
  void write_word(std::uint64_t word) {
    v3_ ^= word;
    round();
    v0_ ^= word;
    length_ += 8;
  }

  std::uint64_t finish() {
    const std::uint64_t last = (length_ << 56) | tail_;
    v3_ ^= last;
    round();
    v0_ ^= last;
    v2_ ^= 0xFF;
    round();
    round();
    round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
};

}  // namespace vt::http
