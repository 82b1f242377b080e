#include "json/value.h"

#include <algorithm>
#include <cmath>

#include "json/number_format.h"

namespace vt::json {

namespace {

auto member_less = [](const Member& m, std::string_view key) { return std::string_view(m.first) < key; };

}  // namespace

Value Value::boolean(bool b) {
  Value v;
  v.data_ = b;
  return v;
}

Value Value::number(std::string literal) {
  Value v;
  v.data_ = NumberText{std::move(literal)};
  return v;
}

Value Value::number(std::int64_t i) { return number(std::to_string(i)); }
Value Value::number(std::uint64_t u) { return number(std::to_string(u)); }

Value Value::number_from_double(double d) {
  if (!std::isfinite(d)) return Value();
  return number(format_shortest_double(d));
}

Value Value::string(std::string s) {
  Value v;
  v.data_ = std::move(s);
  return v;
}

Value Value::array(Array items) {
  Value v;
  v.data_ = std::move(items);
  return v;
}

Value Value::object(Object members) {
  normalize_object(members);
  Value v;
  v.data_ = std::move(members);
  return v;
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key, member_less);
  if (it == members.end() || it->first != key) return nullptr;
  return &it->second;
}

Value* Value::find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

const Value* Value::at(std::size_t index) const {
  if (!is_array() || index >= as_array().size()) return nullptr;
  return &as_array()[index];
}

Value& Value::insert(std::string key, Value value) {
  Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), std::string_view(key), member_less);
  if (it != members.end() && it->first == key) {
    it->second = std::move(value);
    return it->second;
  }
  it = members.emplace(it, std::move(key), std::move(value));
  return it->second;
}

bool Value::erase(std::string_view key) {
  if (!is_object()) return false;
  Object& members = as_object();
  auto it = std::lower_bound(members.begin(), members.end(), key, member_less);
  if (it == members.end() || it->first != key) return false;
  members.erase(it);
  return true;
}

std::size_t Value::size() const {
  if (is_array()) return as_array().size();
  if (is_object()) return as_object().size();
  return 0;
}

bool operator==(const Value& a, const Value& b) { return a.data_ == b.data_; }

void normalize_object(Object& members) {
  // Most objects arrive sorted and unique already (generated documents, our own output).
  auto out_of_order = [](const Member& x, const Member& y) { return !(x.first < y.first); };
  if (std::adjacent_find(members.begin(), members.end(), out_of_order) == members.end()) return;
  // A stable sort keeps the document order among equal keys, so the last one is the one to keep.
  // Small objects, the common case, are insertion-sorted in place (std::stable_sort would
  // allocate a buffer first).
  auto key_less = [](const Member& x, const Member& y) { return x.first < y.first; };
  if (members.size() <= 16) {
    for (auto it = members.begin() + 1; it != members.end(); ++it) {
      auto pos = std::upper_bound(members.begin(), it, *it, key_less);
      if (pos == it) continue;
      Member moving = std::move(*it);
      std::move_backward(pos, it, it + 1);
      *pos = std::move(moving);
    }
  } else {
    std::stable_sort(members.begin(), members.end(), key_less);
  }
  auto out = members.begin();
  for (auto it = members.begin(); it != members.end(); ++it) {
    auto next = it + 1;
    if (next != members.end() && next->first == it->first) continue;
    if (out != it) *out = std::move(*it);
    ++out;
  }
  members.erase(out, members.end());
}

}  // namespace vt::json
