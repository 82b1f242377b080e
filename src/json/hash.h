// A structural hash of a JSON value, consistent with its `==`: equal values hash alike (numbers
// by their literal text, objects by their sorted members), so values can key hash maps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/value.h"

namespace vt::json {

// A hash of a text, 16 bytes at a time (texts of a document run long: descriptions, patterns);
// every byte counts.
std::uint64_t hash_text(std::string_view text);

// Walks the value with its own stack, so nesting depth costs no recursion.
std::size_t hash_value(const Value& value);

struct ValueHash {
  std::size_t operator()(const Value& value) const { return hash_value(value); }
};

}  // namespace vt::json
