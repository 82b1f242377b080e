// The memory layout of every object of this module: the interpreter's header, the class's
// contents (a C++ object, constructed in place), then the borrow flag.
#pragma once

#include <new>
#include <utility>

#include "python/binding/borrow.h"
#include "python/binding/error.h"
#include "python/binding/py.h"
#include "python/binding/ref.h"

namespace vt::python {

template <typename Contents>
struct Instance {
  PyObject header;
  Contents contents;
  BorrowFlag borrow;
};

template <typename Contents>
Instance<Contents>* instance_of(PyObject* object) {
  return reinterpret_cast<Instance<Contents>*>(object);
}

// A new object of `type` (or of a Python subclass of it) owning `contents`. When the allocation
// fails the contents are released with the parameter.
template <typename Contents>
PyResult<Ref> new_instance(PyTypeObject* type, Contents contents) {
  PyObject* object = type->tp_alloc(type, 0);
  if (object == nullptr) return PyError::fetch();
  auto* instance = instance_of<Contents>(object);
  new (&instance->contents) Contents(std::move(contents));
  new (&instance->borrow) BorrowFlag();
  return Ref::steal(object);
}

// tp_dealloc of every class. Instances of heap types hold a reference to their type, which goes
// with them (also for Python subclasses, whose own dealloc leaves that to the base's).
template <typename Contents>
void dealloc_instance(PyObject* object) {
  PyTypeObject* type = Py_TYPE(object);
  auto* instance = instance_of<Contents>(object);
  instance->borrow.~BorrowFlag();
  instance->contents.~Contents();
  type->tp_free(object);
  Py_DECREF(type);
}

// tp_dealloc of the classes that take part in garbage collection: untracked before the contents
// go, so a collection started by releasing them never visits a half-destroyed object.
template <typename Contents>
void dealloc_gc_instance(PyObject* object) {
  PyObject_GC_UnTrack(object);
  dealloc_instance<Contents>(object);
}

}  // namespace vt::python
