// Passing over the failures met while reading Python objects (a library attribute that cannot be
// read, an optional method that fails): only an ordinary Exception is ever passed over
// (PyError::is_ordinary). KeyboardInterrupt, SystemExit and every other BaseException go
// on to the caller unchanged, and whatever was being read is then not recorded.
#pragma once

#include <utility>

#include "python/binding/error.h"
#include "python/binding/py.h"

namespace vt::python {

// The result, or `fallback` in place of an ordinary failure.
template <typename T>
PyResult<T> or_if_ordinary(PyResult<T> result, T fallback) {
  if (result || !result.error().is_ordinary()) return result;
  return fallback;
}

inline PyResult<void> or_if_ordinary(PyResult<void> result) {
  if (result || !result.error().is_ordinary()) return result;
  return {};
}

// The exception the interpreter has raised, passed over (cleared) when it is ordinary; any other
// is taken out of the thread state and returned.
inline PyResult<void> pass_over_raised() {
  PyError failure = PyError::fetch();
  if (failure.is_ordinary()) return {};
  return failure;
}

}  // namespace vt::python
