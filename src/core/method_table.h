// The operations of one registered path: up to nine, one per method key, in insertion order.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

#include "core/operation.h"
#include "http/methods.h"

namespace vt::core {

struct MethodTable {
  static constexpr std::size_t slot_count = 9;
  // Codes in insertion order; the first zero ends the list.
  std::array<http::Method, 16> order{};
  std::array<std::unique_ptr<Operation>, slot_count> slots;
  // Handed out when a tenth entry is asked for: filled by the builder and thrown away, so the
  // table never holds a code without its slot.
  std::unique_ptr<Operation> overflow;

  std::size_t size() const;
};

// Appends the method and returns the new slot's (empty) operation.
Operation& operation_entry(MethodTable& table, http::Method method);
// The operation of the first entry with this method; nullptr when there is none.
Operation* operation_for_method(MethodTable& table, http::Method method);
const Operation* operation_for_method(const MethodTable& table, http::Method method);

// Iteration in insertion order; `position` starts at 0. Stops the call with "Invalid method
// index", "Missing operation" or "This operation was inserted" on a broken table.
std::optional<std::pair<http::Method, Operation*>> next_method_operation(MethodTable& table,
                                                                         std::size_t& position);
std::optional<std::pair<http::Method, const Operation*>> next_method_operation(const MethodTable& table,
                                                                               std::size_t& position);

}  // namespace vt::core
