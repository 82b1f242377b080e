// An owned (strong) reference to a Python object, released when it goes out of scope.
#pragma once

#include <utility>

#include "python/binding/py.h"

namespace vt::python {

class Ref {
 public:
  Ref() = default;
  Ref(const Ref& other) : object_(Py_XNewRef(other.object_)) {}
  Ref(Ref&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  Ref& operator=(Ref other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~Ref() { Py_XDECREF(object_); }

  // Takes over a new reference (the result of most API calls); nullptr stays empty.
  static Ref steal(PyObject* object) { return Ref(object); }
  // Adds a reference to an object the caller only borrows.
  static Ref borrow(PyObject* object) { return Ref(Py_XNewRef(object)); }

  PyObject* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  // A new reference for a caller that will own it; this Ref keeps its own.
  PyObject* new_ref() const { return Py_XNewRef(object_); }
  // Gives the reference away (to the interpreter, usually as a return value).
  PyObject* release() { return std::exchange(object_, nullptr); }

 private:
  explicit Ref(PyObject* object) : object_(object) {}
  PyObject* object_ = nullptr;
};

}  // namespace vt::python
