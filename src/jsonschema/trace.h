// What a traced validation hands to its observer: one report per keyword evaluation, with the
// instance location, the keyword's absolute location in the schema and the outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "util/stable_list.h"

namespace vt::json {
class Value;
}

namespace vt::jsonschema {

enum class TraceOutcome : std::uint8_t { valid = 0, invalid = 1, not_applicable = 2 };

// How a compiled validator keeps a location it reports: the text (held by the validator's
// location interner, so validators sharing one interner share equal texts) and the location's
// number among the validator's own locations (0, 1, ...), so an observer can index its own tables
// by number.
struct PooledLocation {
  const std::string_view* text = nullptr;
  std::uint32_t number = 0;
};
// The first locations of a validator are held inside it: most validators report few.
using LocationPool = util::StableList<PooledLocation, 8>;

// A reported location: one pointer to the validator's record of it, valid as long as the
// validator (any copy of it) lives. An observer that keeps locations past that copies the text.
class SharedLocation {
 public:
  SharedLocation() = default;
  explicit SharedLocation(const PooledLocation* record) : record_(record) {}

  const std::string_view& text() const { return *record_->text; }
  const std::string_view& operator*() const { return *record_->text; }
  const std::string_view* operator->() const { return record_->text; }
  // Its number among the reporting validator's locations.
  std::uint32_t number() const { return record_->number; }
  const PooledLocation* record() const { return record_; }
  explicit operator bool() const { return record_ != nullptr; }

 private:
  const PooledLocation* record_ = nullptr;
};

// The locations a validator reports from the parts it shares with the other compiles of its
// session are numbered from here up (its own ones count from 0).
inline constexpr std::uint32_t kSessionLocation = 0x80000000u;

// The shared locations of a session by text, for an observer that binds its tables to them.
class SessionLocations {
 public:
  virtual ~SessionLocations() = default;
  // Calls `each` with the number of every shared location whose text is `text`, a text held by
  // the session's interner (found by its address); safe while other threads compile.
  virtual void for_each_number(const std::string_view& text,
                               const std::function<void(std::uint32_t)>& each) const = 0;
};

// The location of the value under validation, a chain of segments that lives on the evaluating
// stack; the JSON pointer text is only built when an observer asks for it. A location must not
// outlive the report it came with.
class InstanceLocation {
 public:
  InstanceLocation() = default;  // the root
  InstanceLocation(const InstanceLocation& parent, std::string_view key)
      : parent_(&parent), key_(key), is_index_(false) {}
  InstanceLocation(const InstanceLocation& parent, std::size_t index)
      : parent_(&parent), index_(index), is_index_(true) {}
  // The same, knowing the value found there (which `value` then hands out).
  explicit InstanceLocation(const json::Value& root) : value_(&root) {}
  InstanceLocation(const InstanceLocation& parent, std::string_view key, const json::Value& value)
      : parent_(&parent), key_(key), is_index_(false), value_(&value) {}
  InstanceLocation(const InstanceLocation& parent, std::size_t index, const json::Value& value)
      : parent_(&parent), index_(index), is_index_(true), value_(&value) {}

  bool is_root() const { return parent_ == nullptr; }
  // The value at this location in the instance under validation, when the location was made
  // knowing it (the validator's own locations are), else null.
  const json::Value* value() const { return value_; }
  // RFC 6901 pointer text: "" for the root, "/a/0/b~1c" below it.
  std::string to_pointer() const;
  void append_pointer(std::string& out) const;
  // The value at this location in `root`, found without building the pointer text: object
  // members by key, array items by index; null when a segment does not fit its value (an index
  // into an object, a key into an array), which `json::resolve_pointer` of `to_pointer()` decides.
  const json::Value* find_in(const json::Value& root) const;

 private:
  const InstanceLocation* parent_ = nullptr;
  std::string_view key_;
  std::size_t index_ = 0;
  bool is_index_ = false;
  const json::Value* value_ = nullptr;
};

class TraceSink {
 public:
  virtual ~TraceSink() = default;
  virtual void on_keyword(const InstanceLocation& instance_location, const SharedLocation& keyword_location,
                          TraceOutcome outcome) = 0;
};

// Adapts any callable taking the same three arguments.
template <typename F>
class FunctionTraceSink final : public TraceSink {
 public:
  explicit FunctionTraceSink(F f) : f_(std::move(f)) {}
  void on_keyword(const InstanceLocation& instance_location, const SharedLocation& keyword_location,
                  TraceOutcome outcome) override {
    f_(instance_location, keyword_location, outcome);
  }

 private:
  F f_;
};

}  // namespace vt::jsonschema
