#include "json/hash.h"

#include <cstdint>
#include <functional>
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
    word(std::hash<std::string_view>{}(s));
  }
  std::size_t value() const { return static_cast<std::size_t>(hash_); }

 private:
  std::uint64_t hash_ = 0;
};

}  // namespace

std::size_t hash_value(const Value& value) {
  Mixer mix;
  // Room for a schema of ordinary width from the start: growing the stack one doubling at a
  // time cost several allocations per hashed schema.
  std::vector<const Value*> stack;
  stack.reserve(64);
  stack.push_back(&value);
  while (!stack.empty()) {
    const Value* node = stack.back();
    stack.pop_back();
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
        for (auto it = items.rbegin(); it != items.rend(); ++it) stack.push_back(&*it);
        break;
      }
      case Type::object: {
        const Object& members = node->as_object();
        mix.word(members.size());
        for (const Member& member : members) mix.text(member.first);
        for (auto it = members.rbegin(); it != members.rend(); ++it) stack.push_back(&it->second);
        break;
      }
    }
  }
  return mix.value();
}

}  // namespace vt::json
