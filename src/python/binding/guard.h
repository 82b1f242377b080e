// The entry guard every function the interpreter calls runs inside: an operation's PyError is
// raised, and no C++ exception ever unwinds into the interpreter. A broken invariant becomes the
// panic exception, exhausted memory a MemoryError.
#pragma once

#include <exception>
#include <new>

#include "python/binding/error.h"
#include "python/binding/panic.h"
#include "python/binding/py.h"
#include "python/binding/ref.h"
#include "util/invariant.h"

namespace vt::python {

namespace detail {

inline void raise_current_cxx_exception() noexcept {
  try {
    throw;
  } catch (const vt::InvariantError& error) {
    raise_panic(error.what());
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::exception& error) {
    raise_panic(error.what());
  } catch (...) {
    raise_panic("unknown C++ exception");
  }
}

}  // namespace detail

// For entries returning an object: `body` returns PyResult<Ref>.
template <typename Body>
PyObject* guarded(Body&& body) noexcept {
  try {
    PyResult<Ref> result = body();
    if (result) {
      if (PyObject* object = std::move(result).value().release()) return object;
      PyErr_SetString(PyExc_SystemError, "operation returned no object");
      return nullptr;
    }
    std::move(result).error().restore();
  } catch (...) {
    detail::raise_current_cxx_exception();
  }
  return nullptr;
}

// For entries returning a status (0 or -1): `body` returns PyResult<void>.
template <typename Body>
int guarded_status(Body&& body) noexcept {
  try {
    PyResult<void> result = body();
    if (result) return 0;
    std::move(result).error().restore();
  } catch (...) {
    detail::raise_current_cxx_exception();
  }
  return -1;
}

}  // namespace vt::python
