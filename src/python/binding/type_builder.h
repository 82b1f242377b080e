// Lazily created heap types. Each class has one process-wide cell, filled on first use and kept
// for the process's lifetime.
#pragma once

#include <atomic>
#include <cstddef>
#include <span>

#include "python/binding/py.h"
#include "python/binding/surface.h"

namespace vt::python {

// The function that answers one row of a class's table, of the calling convention its kind
// needs (made by bind<Class, "name", Op>, entry.h). Only the member of that kind is set.
using FastcallFunction = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
struct Binding {
  std::size_t index = 0;              // the row
  FastcallFunction method = nullptr;  // a class method or an instance method
  getter get = nullptr;
  newfunc constructor = nullptr;
  ternaryfunc call = nullptr;
  unaryfunc await = nullptr;
  getiterfunc iter = nullptr;
  iternextfunc next = nullptr;
  // A call row bound to its operation also answers the interpreter's vectorcall, for the classes
  // whose instances carry the pointer (TypeDefinition::vectorcall_offset).
  vectorcallfunc vectorcall = nullptr;
};

// Whether every row of the table has exactly one binding: checked where a class's bindings are
// listed, so a row without its operation (or an operation without its row) does not compile.
template <std::size_t N>
consteval bool binds_every_entry(const ClassSurface& surface, const Binding (&bindings)[N]) {
  if (N != surface.entries.size()) return false;
  for (std::size_t row = 0; row < N; ++row) {
    std::size_t found = 0;
    for (const Binding& binding : bindings) found += binding.index == row ? 1 : 0;
    if (found != 1) return false;
  }
  return true;
}

struct TypeDefinition {
  const ClassSurface& surface;  // name, docstring, entries in table order
  std::span<const Binding> bindings;
  Py_ssize_t basic_size;
  destructor dealloc;
  getattrofunc getattro = nullptr;  // none: the interpreter's generic lookup
  // Classes whose instances can sit in reference cycles (a wrapper holding a bound method of the
  // client that holds the wrapper) take part in garbage collection; dealloc must then untrack.
  traverseproc traverse = nullptr;
  inquiry clear = nullptr;
  // Where an instance keeps the function the interpreter calls it through without an argument
  // tuple (0: none; the call slot alone). An instance whose pointer is null is called through the
  // call slot.
  Py_ssize_t vectorcall_offset = 0;
};

// The type of `cell`, building it from `definition` on first use. The build runs without any
// lock held (making a type runs Python code; on the free-threaded interpreter a C++ lock held
// across a stop-the-world pause could deadlock); the first finished build is published by a
// compare-and-exchange and a losing thread drops its copy. The method and getter definitions a
// build makes from the table are kept for the process (the type's descriptors point at them):
// one set per class, and one more for each thread that lost a race to build it. A class without
// a constructor cannot be instantiated from Python. A failed build is a broken invariant
// ("failed to create type object for `{}`").
// `callable(*args, **kwargs)` through its type's call slot, from the vectorcall form: the tuple
// and dict made of the arguments (for an instance whose vectorcall entry must not answer).
PyObject* call_through_slot(PyObject* callable, PyObject* const* args, std::size_t nargsf, PyObject* kwnames);

PyTypeObject* lazy_type(std::atomic<PyTypeObject*>& cell, const TypeDefinition& definition);

}  // namespace vt::python
