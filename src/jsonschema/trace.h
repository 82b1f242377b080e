// What a traced validation hands to its observer: one report per keyword evaluation, with the
// instance location, the keyword's absolute location in the schema and the outcome.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace vt::jsonschema {

enum class TraceOutcome : std::uint8_t { valid = 0, invalid = 1, not_applicable = 2 };

// Schema locations are computed once at compile time and shared: an observer that keeps one only
// copies the handle.
using SharedLocation = std::shared_ptr<const std::string>;

// How a compiled validator keeps the locations it reports: each text with its number among the
// validator's locations (0, 1, ...), so an observer can index its own tables by number.
struct PooledLocation {
  std::string text;
  std::uint32_t number = 0;
};
static_assert(std::is_standard_layout_v<PooledLocation>, "a pooled text is the start of its record");
using LocationPool = std::deque<PooledLocation>;

// The number of a location a validator reported (or listed in its pool); only for those: any other
// string has no number.
inline std::uint32_t pooled_location_number(const std::string& location) {
  return reinterpret_cast<const PooledLocation*>(&location)->number;
}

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

  bool is_root() const { return parent_ == nullptr; }
  // RFC 6901 pointer text: "" for the root, "/a/0/b~1c" below it.
  std::string to_pointer() const;
  void append_pointer(std::string& out) const;

 private:
  const InstanceLocation* parent_ = nullptr;
  std::string_view key_;
  std::size_t index_ = 0;
  bool is_index_ = false;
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
