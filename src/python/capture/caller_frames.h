// Reading the Python frames of the code that called into this module. A hook or wrapper learns
// from them what the library calling it does not hand over: whether the caller of httpx's `send`
// streams, and which response redirected a hop of a Django redirect chain. Each read finds nothing
// (an empty Ref) when the frame or the variable is not there; only a failure that is no ordinary
// Exception is returned.
#pragma once

#include "python/binding/error.h"
#include "python/binding/py.h"
#include "python/binding/ref.h"

namespace vt::python {

// A running frame, as the point where a later walk stops: only ever compared, never read.
using FrameMark = const void*;

// The innermost running Python frame (nullptr when none runs).
FrameMark innermost_frame_mark();

// The variable `name` (an interned str) of the innermost frame that binds it, among the frames
// running inside `stop` (entered after it), at most `depth` of them: the frames of whatever
// stands between a caller and this module (a library's own, a mock's) are looked through.
PyResult<Ref> variable_inside(PyObject* name, FrameMark stop, int depth);

// The variable `variable` of the innermost of the `depth` innermost running frames whose code is
// named `code_name`.
PyResult<Ref> enclosing_frame_variable(PyObject* code_name, PyObject* variable, int depth);

}  // namespace vt::python
