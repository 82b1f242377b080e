#include "python/caller_frames.h"

namespace vt::python {

namespace {

PyResult<Ref> frame_variable(PyFrameObject* frame, PyObject* name) {
#if PY_VERSION_HEX >= 0x030C0000
  Ref value = Ref::steal(PyFrame_GetVar(frame, name));
#else
  VT_PY_TRY(Ref locals, owned(PyFrame_GetLocals(frame)));
  Ref value = Ref::steal(PyObject_GetItem(locals.get(), name));
#endif
  if (value) return value;
  PyError missing = PyError::fetch();
  if (!missing.matches(PyExc_Exception)) return missing;
  return Ref();
}

}  // namespace

PyResult<Ref> calling_frame_variable(PyObject* name) {
  PyFrameObject* frame = PyEval_GetFrame();  // borrowed
  if (frame == nullptr) return Ref();
  return frame_variable(frame, name);
}

PyResult<Ref> enclosing_frame_variable(PyObject* code_name, PyObject* variable, int depth) {
  PyFrameObject* innermost = PyEval_GetFrame();  // borrowed
  Ref frame = innermost ? Ref::borrow(reinterpret_cast<PyObject*>(innermost)) : Ref();
  for (int level = 0; frame && level < depth; ++level) {
    auto* current = reinterpret_cast<PyFrameObject*>(frame.get());
    Ref code = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_GetCode(current)));
    PyObject* name = reinterpret_cast<PyCodeObject*>(code.get())->co_name;
    int same = PyUnicode_Check(name) ? PyUnicode_Compare(name, code_name) : -1;
    if (same == 0) return frame_variable(current, variable);
    if (same == -1 && PyErr_Occurred()) PyErr_Clear();
    frame = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_GetBack(current)));
  }
  return Ref();
}

}  // namespace vt::python
