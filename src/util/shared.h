// An immutable value shared by every copy of its holder: copying costs a reference count, never
// the value. Loading builds a value once (a hydrated schema, its XML hints) and hands it to every
// use of the same schema.
#pragma once

#include <memory>
#include <utility>

namespace vt::util {

template <typename T>
class Shared {
 public:
  Shared() = default;
  Shared(T value) : value_(std::make_shared<const T>(std::move(value))) {}  // NOLINT: implicit by design
  explicit Shared(std::shared_ptr<const T> value) : value_(std::move(value)) {}

  // A default-made holder reads as a default-made value.
  const T& get() const { return value_ ? *value_ : empty(); }
  operator const T&() const { return get(); }  // NOLINT: implicit by design
  const T& operator*() const { return get(); }
  const T* operator->() const { return &get(); }
  const std::shared_ptr<const T>& handle() const { return value_; }

 private:
  static const T& empty() {
    static const T value{};
    return value;
  }

  std::shared_ptr<const T> value_;
};

}  // namespace vt::util
