#include "python/capture/caller_frames.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "python/capture/ordinary_failure.h"

// Walking the frames through the interpreter's calls makes a frame object of every frame walked
// over (and 3.11, which has no call reading one variable of a frame, builds its locals mapping
// afresh from every variable on each read). Up to 3.13 the interpreter's own frames are read
// instead (their layout is in its internal headers): the chain of running frames and a frame's
// slots, nothing made or changed. Later versions keep a frame's slots in another form: they take
// the interpreter's calls.
#if PY_VERSION_HEX < 0x030E0000
#define VT_READS_INTERPRETER_FRAMES 1
#define Py_BUILD_CORE
#include <internal/pycore_code.h>
#include <internal/pycore_frame.h>
#undef Py_BUILD_CORE
#endif

namespace vt::python {

namespace {

PyResult<Ref> missing_or_failure() {
  VT_PY_CHECK(pass_over_raised());
  return Ref();
}

PyResult<Ref> frame_variable(PyFrameObject* frame, PyObject* name) {
#if PY_VERSION_HEX >= 0x030C0000
  Ref value = Ref::steal(PyFrame_GetVar(frame, name));
#else
  VT_PY_TRY(Ref locals, owned(PyFrame_GetLocals(frame)));
  Ref value = Ref::steal(PyObject_GetItem(locals.get(), name));
#endif
  if (value) return value;
  return missing_or_failure();
}

// The frame-object walk: the way of the versions whose frames are not read directly, and of the
// others where their own frames cannot answer.
PyResult<Ref> enclosing_frame_variable_by_objects(PyObject* code_name, PyObject* variable, int depth) {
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

#ifdef VT_READS_INTERPRETER_FRAMES
// Whether two str are the same text. The names the compiler keeps are interned, as the names
// this module asks with are: the same text is nearly always the same object.
bool same_text(PyObject* a, PyObject* b) {
  if (a == b) return true;
  if (!PyUnicode_Check(a) || !PyUnicode_Check(b)) return false;
  // Two interned str of the same text are one object: distinct ones differ.
  if (PyUnicode_CHECK_INTERNED(a) && PyUnicode_CHECK_INTERNED(b)) return false;
  int compared = PyUnicode_Compare(a, b);
  if (compared == -1 && PyErr_Occurred()) PyErr_Clear();
  return compared == 0;
}

// The running frames from the innermost outwards, skipping those still setting up (which have no
// frame object, as PyFrame_GetBack skips them).
_PyInterpreterFrame* complete_frame(_PyInterpreterFrame* frame) {
  while (frame != nullptr && _PyFrame_IsIncomplete(frame)) frame = frame->previous;
  return frame;
}

_PyInterpreterFrame* innermost_frame() {
  PyThreadState* thread = PyThreadState_Get();
#if PY_VERSION_HEX >= 0x030D0000
  return thread->current_frame;
#else
  return thread->cframe != nullptr ? thread->cframe->current_frame : nullptr;
#endif
}

// The code of a complete frame.
PyCodeObject* code_of(_PyInterpreterFrame* frame) {
#if PY_VERSION_HEX >= 0x030D0000
  return _PyFrame_GetCode(frame);
#else
  return frame->f_code;
#endif
}

// How a frame holds `name`: not among its variables, as a plain local (an argument, or a variable
// no inner function shares; `value` empty while unbound), or otherwise (a cell or free variable,
// which the locals mapping unwraps).
enum class Held : std::uint8_t { not_a_variable, plain_local, other };
struct LocalSlot {
  Held held = Held::not_a_variable;
  Ref value;
};

LocalSlot local_slot(_PyInterpreterFrame* frame, PyObject* name) {
  PyCodeObject* code = code_of(frame);
  PyObject* names = code->co_localsplusnames;
  PyObject* kinds = code->co_localspluskinds;
  if (names == nullptr || kinds == nullptr || !PyTuple_Check(names) || !PyBytes_Check(kinds)) {
    return {Held::other, Ref()};
  }
  const Py_ssize_t count = std::min(
      {PyTuple_GET_SIZE(names), PyBytes_GET_SIZE(kinds), static_cast<Py_ssize_t>(code->co_nlocalsplus)});
  for (Py_ssize_t i = 0; i < count; ++i) {
    if (!same_text(PyTuple_GET_ITEM(names, i), name)) continue;
    const auto kind = static_cast<unsigned char>(PyBytes_AS_STRING(kinds)[i]);
    if (kind != CO_FAST_LOCAL) return {Held::other, Ref()};
    PyObject* value = frame->localsplus[i];
    return {Held::plain_local, value != nullptr ? Ref::borrow(value) : Ref()};
  }
  return {Held::not_a_variable, Ref()};
}
#endif

// The mark of a frame object's frame, as innermost_frame_mark gives it.
FrameMark mark_of(PyFrameObject* frame) {
#ifdef VT_READS_INTERPRETER_FRAMES
  return frame->f_frame;
#else
  return frame;
#endif
}

// variable_inside by the frame objects' walk.
PyResult<Ref> variable_inside_by_objects(PyObject* name, FrameMark stop, int depth) {
  PyFrameObject* innermost = PyEval_GetFrame();  // borrowed
  Ref frame = innermost ? Ref::borrow(reinterpret_cast<PyObject*>(innermost)) : Ref();
  for (int level = 0; frame && level < depth; ++level) {
    auto* current = reinterpret_cast<PyFrameObject*>(frame.get());
    if (mark_of(current) == stop) break;
    VT_PY_TRY(Ref value, frame_variable(current, name));
    if (value) return value;
    frame = Ref::steal(reinterpret_cast<PyObject*>(PyFrame_GetBack(current)));
  }
  return Ref();
}

}  // namespace

FrameMark innermost_frame_mark() {
#ifdef VT_READS_INTERPRETER_FRAMES
  return complete_frame(innermost_frame());
#else
  return PyEval_GetFrame();
#endif
}

PyResult<Ref> variable_inside(PyObject* name, FrameMark stop, int depth) {
#ifdef VT_READS_INTERPRETER_FRAMES
  _PyInterpreterFrame* frame = complete_frame(innermost_frame());
  for (int level = 0; frame != nullptr && frame != stop && level < depth; ++level) {
    LocalSlot slot = local_slot(frame, name);
    if (slot.held == Held::other) return variable_inside_by_objects(name, stop, depth);
    if (slot.value) return std::move(slot.value);
    frame = complete_frame(frame->previous);
  }
  return Ref();
#else
  return variable_inside_by_objects(name, stop, depth);
#endif
}

PyResult<Ref> enclosing_frame_variable(PyObject* code_name, PyObject* variable, int depth) {
#ifdef VT_READS_INTERPRETER_FRAMES
  _PyInterpreterFrame* frame = complete_frame(innermost_frame());
  for (int level = 0; frame != nullptr && level < depth; ++level) {
    if (same_text(code_of(frame)->co_name, code_name)) {
      LocalSlot slot = local_slot(frame, variable);
      if (slot.held == Held::plain_local) return std::move(slot.value);
      // Not a plain local: the frame objects' walk reads it through the frame's locals.
      return enclosing_frame_variable_by_objects(code_name, variable, depth);
    }
    frame = complete_frame(frame->previous);
  }
  return Ref();
#else
  return enclosing_frame_variable_by_objects(code_name, variable, depth);
#endif
}

}  // namespace vt::python
