// What a loading step returns: its product, or the BuildError the operation builder records.
#pragma once

#include <utility>
#include <variant>

#include "core/openapi/registration_types.h"

namespace vt::core {

template <typename T>
class BuildOutcome {
 public:
  BuildOutcome(T value) : data_(std::in_place_index<0>, std::move(value)) {}            // NOLINT: implicit by design
  BuildOutcome(BuildError error) : data_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  T&& value() && { return std::get<0>(std::move(data_)); }
  BuildError& error() & { return std::get<1>(data_); }
  const BuildError& error() const& { return std::get<1>(data_); }
  BuildError&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, BuildError> data_;
};

}  // namespace vt::core
