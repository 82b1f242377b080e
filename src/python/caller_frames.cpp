#include "python/caller_frames.h"

#if PY_VERSION_HEX < 0x030C0000
// 3.11 has no call reading one variable of a frame: its locals mapping is built afresh from every
// variable of the frame on each read. The frame's own slots are read instead (the interpreter's
// frame layout, which 3.11 keeps in its internal headers).
#define Py_BUILD_CORE
#include <internal/pycore_code.h>
#include <internal/pycore_frame.h>
#undef Py_BUILD_CORE
#endif

#include <algorithm>
#include <optional>
#include <utility>

namespace vt::python {

namespace {

PyResult<Ref> missing_or_failure() {
  PyError missing = PyError::fetch();
  if (!missing.matches(PyExc_Exception)) return missing;
  return Ref();
}

#if PY_VERSION_HEX < 0x030C0000
// The value of `name` when it is a plain local of the frame (an argument, or a variable no inner
// function shares): nullopt when it is no such local, an empty Ref when it is one not yet bound.
std::optional<Ref> plain_local(PyFrameObject* frame, PyObject* name) {
  _PyInterpreterFrame* data = frame->f_frame;
  if (data == nullptr) return std::nullopt;
  PyCodeObject* code = data->f_code;
  PyObject* names = code->co_localsplusnames;
  PyObject* kinds = code->co_localspluskinds;
  if (names == nullptr || kinds == nullptr || !PyTuple_Check(names) || !PyBytes_Check(kinds)) return std::nullopt;
  const Py_ssize_t count =
      std::min({PyTuple_GET_SIZE(names), PyBytes_GET_SIZE(kinds), static_cast<Py_ssize_t>(code->co_nlocalsplus)});
  // The names are interned by the compiler, as `name` is: the same text is nearly always the same
  // object, and a text compare settles the rest.
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* local = PyTuple_GET_ITEM(names, i);
    if (local != name && (!PyUnicode_Check(local) || PyUnicode_Compare(local, name) != 0)) {
      if (PyErr_Occurred()) PyErr_Clear();
      continue;
    }
    const auto kind = static_cast<unsigned char>(PyBytes_AS_STRING(kinds)[i]);
    if (kind != CO_FAST_LOCAL) return std::nullopt;  // a cell or free variable: the locals mapping unwraps it
    PyObject* value = data->localsplus[i];
    return value != nullptr ? Ref::borrow(value) : Ref();
  }
  return std::nullopt;
}
#endif

PyResult<Ref> frame_variable(PyFrameObject* frame, PyObject* name) {
#if PY_VERSION_HEX >= 0x030C0000
  Ref value = Ref::steal(PyFrame_GetVar(frame, name));
#else
  if (std::optional<Ref> local = plain_local(frame, name)) return std::move(*local);
  VT_PY_TRY(Ref locals, owned(PyFrame_GetLocals(frame)));
  Ref value = Ref::steal(PyObject_GetItem(locals.get(), name));
#endif
  if (value) return value;
  return missing_or_failure();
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
