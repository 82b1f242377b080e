// A structural hash of a JSON value, consistent with its `==`: equal values hash alike (numbers
// by their literal text, objects by their sorted members), so values can key hash maps.
#pragma once

#include <cstddef>

#include "json/value.h"

namespace vt::json {

// Walks the value with its own stack, so nesting depth costs no recursion.
std::size_t hash_value(const Value& value);

struct ValueHash {
  std::size_t operator()(const Value& value) const { return hash_value(value); }
};

}  // namespace vt::json
