// The JSON value every layer speaks: specifications, schemas and decoded bodies.
//
// Numbers keep their literal text (as read from JSON text, or the canonical decimal text of a
// number made from YAML or Python), so they print exactly as written. Object members are kept
// sorted by key (byte-wise), unique, so every walk over an object visits keys in sorted order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vt::json {

enum class Type : std::uint8_t { null, boolean, number, string, array, object };

class Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;  // sorted by key, keys unique

class Value {
 public:
  Value() = default;  // null

  static Value boolean(bool b);
  // `literal` must be a valid JSON number text; it is kept as given.
  static Value number(std::string literal);
  static Value number(std::int64_t i);
  static Value number(std::uint64_t u);
  // Shortest text that reads back as the same double; NaN and the infinities give null.
  static Value number_from_double(double d);
  static Value string(std::string s);
  static Value array(Array items = {});
  // Sorts the members by key; of several members with one key the last one given wins.
  static Value object(Object members = {});

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_null() const { return type() == Type::null; }
  bool is_bool() const { return type() == Type::boolean; }
  bool is_number() const { return type() == Type::number; }
  bool is_string() const { return type() == Type::string; }
  bool is_array() const { return type() == Type::array; }
  bool is_object() const { return type() == Type::object; }

  // Accessors: only valid for the matching type.
  bool as_bool() const { return std::get<bool>(data_); }
  const std::string& number_text() const { return std::get<NumberText>(data_).text; }
  const std::string& as_string() const { return std::get<std::string>(data_); }
  std::string& as_string() { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }
  // Mutable members: callers keep them sorted and unique (use insert/erase to be safe).
  Object& as_object() { return std::get<Object>(data_); }

  // Object member lookup by exact key (binary search); nullptr when absent or not an object.
  const Value* find(std::string_view key) const;
  Value* find(std::string_view key);
  // Array element; nullptr when out of range or not an array.
  const Value* at(std::size_t index) const;

  // Insert or replace a member of an object, keeping the order; returns the stored value.
  Value& insert(std::string key, Value value);
  bool erase(std::string_view key);

  // Members of an object or elements of an array; 0 for scalars.
  std::size_t size() const;

  // Structural equality; numbers compare by their literal text.
  friend bool operator==(const Value& a, const Value& b);

 private:
  struct NumberText {
    std::string text;
    friend bool operator==(const NumberText&, const NumberText&) = default;
  };
  // The index of each alternative equals its `Type`.
  std::variant<std::monostate, bool, NumberText, std::string, Array, Object> data_;
};

// Sorts members by key and drops earlier duplicates (the last member with a key wins).
void normalize_object(Object& members);

}  // namespace vt::json
