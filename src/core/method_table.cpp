/*
 * Keeps the operations of one path in a fixed table: method codes are appended in order to an
 * array whose first zero ends the list, and each code's operation lives in the slot at the same
 * position. Lookups scan the codes in that order. Iteration checks every entry against these rules
 * and fails an invariant on a broken one.
 */
#include "core/method_table.h"

#include <cstdint>

#include "util/invariant.h"

namespace vt::core {

namespace {

// Accepts exactly nine codes, as many as the table has slots. Zero, which ends the code list, and
// every other value are refused.
bool is_valid_method_code(http::Method method) {
  switch (static_cast<std::uint8_t>(method)) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 8:
    case 16:
    case 32:
    case 64:
    case 128:
      return true;
    default:
      return false;
  }
}

// Shared by both overloads of next_method_operation, so they check the same rules, with the
// pointer's constness following the table's. A nonzero code past the ninth position has no slot
// and fails as a missing operation.
template <typename Table>
auto next_entry(Table& table, std::size_t& position)
    -> std::optional<std::pair<http::Method, decltype(table.slots[0].get())>> {
  if (position >= table.order.size() || static_cast<std::uint8_t>(table.order[position]) == 0)
    return std::nullopt;
  http::Method method = table.order[position];
  if (!is_valid_method_code(method)) invariant_failed("Invalid method index");
  if (position >= MethodTable::slot_count) invariant_failed("Missing operation");
  auto* operation = table.slots[position].get();
  if (operation == nullptr) invariant_failed("This operation was inserted");
  ++position;
  return std::make_pair(method, operation);
}

}  // namespace

std::size_t MethodTable::size() const {
  std::size_t n = 0;
  while (n < order.size() && static_cast<std::uint8_t>(order[n]) != 0) ++n;
  return n;
}

Operation& operation_entry(MethodTable& table, http::Method method) {
  // No existing entry is looked for: a repeated method is appended again, and lookups reach only
  // its first entry.
  std::size_t position = table.size();
  if (position >= MethodTable::slot_count) {
    // No tenth slot: the builder fills a scratch record that nobody keeps.
    table.overflow = std::make_unique<Operation>();
    return *table.overflow;
  }
  table.order[position] = method;
  if (!table.slots[position]) table.slots[position] = std::make_unique<Operation>();
  return *table.slots[position];
}

const Operation* operation_for_method(const MethodTable& table, http::Method method) {
  // Stops at the first zero code, and the earliest position with this method wins.
  for (std::size_t i = 0; i < MethodTable::slot_count; ++i) {
    if (static_cast<std::uint8_t>(table.order[i]) == 0) break;
    if (table.order[i] == method) return table.slots[i].get();
  }
  return nullptr;
}

Operation* operation_for_method(MethodTable& table, http::Method method) {
  // The cast only drops the const this call added; the table itself is mutable here.
  return const_cast<Operation*>(operation_for_method(static_cast<const MethodTable&>(table), method));
}

std::optional<std::pair<http::Method, Operation*>> next_method_operation(MethodTable& table,
                                                                         std::size_t& position) {
  return next_entry(table, position);
}

std::optional<std::pair<http::Method, const Operation*>> next_method_operation(const MethodTable& table,
                                                                               std::size_t& position) {
  auto entry = next_entry(table, position);
  if (!entry) return std::nullopt;
  return std::make_pair(entry->first, static_cast<const Operation*>(entry->second));
}

}  // namespace vt::core
