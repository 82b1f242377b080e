// Broken internal invariants stop the call with a fixed message; the Python boundary raises it as
// the binding layer's panic exception. Nothing else in the project throws.
#pragma once

#include <stdexcept>
#include <string>

namespace vt {

struct InvariantError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void invariant_failed(const std::string& message) { throw InvariantError(message); }

}  // namespace vt
