// Reading the Python frames of the code that called into this module. A hook or wrapper learns
// from them what the library calling it does not hand over: whether the caller of httpx's `send`
// streams, and which response redirected a hop of a Django redirect chain. Each read finds nothing
// (an empty Ref) when the frame or the variable is not there; only a failure that is no ordinary
// Exception is returned.
#pragma once

#include "python/error.h"
#include "python/py.h"
#include "python/ref.h"

namespace vt::python {

// The variable `name` (an interned str) of the innermost running Python frame.
PyResult<Ref> calling_frame_variable(PyObject* name);

// The variable `variable` of the innermost of the `depth` innermost running frames whose code is
// named `code_name`.
PyResult<Ref> enclosing_frame_variable(PyObject* code_name, PyObject* variable, int depth);

}  // namespace vt::python
