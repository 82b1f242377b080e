// The binding layer's panic exception: how a broken internal invariant reaches Python. It
// derives from BaseException so that `except Exception` in test code does not swallow it, and
// it is not exported from the module.
#pragma once

#include <string_view>

#include "python/binding/py.h"

namespace vt::python {

// The exception class, created on first use and kept for the process (borrowed reference).
// nullptr with an exception set if it cannot be created.
PyObject* panic_exception_type();

// Raises the panic exception with `message`. If even that is impossible the process aborts.
void raise_panic(std::string_view message);

}  // namespace vt::python
