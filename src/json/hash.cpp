#include "json/hash.h"

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace vt::json {

namespace {

// Fed with the value in pre-order: each node's type, then its scalar text or its size (and, for
// objects, its keys), so that the sequence pins down the whole tree.
class Mixer {
 public:
  void word(std::uint64_t w) {
    // The combining step of boost::hash_combine, widened to 64 bits.
    hash_ ^= w + 0x9e3779b97f4a7c15ULL + (hash_ << 12) + (hash_ >> 4);
  }
  void text(std::string_view s) {
    word(s.size());
    word(hash_text(s));
  }
  std::size_t value() const { return static_cast<std::size_t>(hash_); }

 private:
  std::uint64_t hash_ = 0;
};

}  // namespace

namespace hash_detail {

std::uint64_t hash_long_text(const char* p, std::size_t n) {
  std::uint64_t seed = seed_of(n);
  // Whole chunks of 16 bytes, then the last 1 to 16 bytes (which may overlap the chunks before:
  // every byte is read at least once, none past the end).
  while (n > 16) {
    seed = fold_multiply(load64(p) ^ kSecret1, load64(p + 8) ^ seed);
    p += 16;
    n -= 16;
  }
  return finish(p, n, seed);
}

}  // namespace hash_detail

std::size_t hash_value(const Value& value) {
  Mixer mix;
  // The nodes still to hash: in a buffer on the C++ stack while a value is of ordinary width, a
  // growing vector beyond that (nesting depth costs no recursion either way).
  constexpr std::size_t kLocal = 64;
  const Value* local[kLocal];
  std::size_t top = 0;
  std::vector<const Value*> spilled;
  auto push = [&](const Value* node) {
    if (top < kLocal) {
      local[top++] = node;
    } else {
      spilled.push_back(node);
    }
  };
  push(&value);
  while (top != 0 || !spilled.empty()) {
    const Value* node;
    if (!spilled.empty()) {
      node = spilled.back();
      spilled.pop_back();
    } else {
      node = local[--top];
    }
    mix.word(static_cast<std::uint64_t>(node->type()));
    switch (node->type()) {
      case Type::null:
        break;
      case Type::boolean:
        mix.word(node->as_bool() ? 1 : 0);
        break;
      case Type::number:
        mix.text(node->number_text());
        break;
      case Type::string:
        mix.text(node->as_string());
        break;
      case Type::array: {
        const Array& items = node->as_array();
        mix.word(items.size());
        for (auto it = items.rbegin(); it != items.rend(); ++it) push(&*it);
        break;
      }
      case Type::object: {
        const Object& members = node->as_object();
        mix.word(members.size());
        for (const Member& member : members) mix.text(member.first);
        for (auto it = members.rbegin(); it != members.rend(); ++it) push(&it->second);
        break;
      }
    }
  }
  return mix.value();
}

}  // namespace vt::json
