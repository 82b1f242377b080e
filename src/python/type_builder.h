// Lazily created heap types. Each class has one process-wide cell, filled on first use and kept
// for the process's lifetime.
#pragma once

#include <atomic>
#include <span>

#include "python/py.h"

namespace vt::python {

// One entry of a class's method and getter table. The definitions need static storage: the
// descriptors made from them keep pointing at them.
struct Member {
  PyMethodDef* method = nullptr;  // an instance method, or a class method (METH_CLASS)
  PyGetSetDef* getter = nullptr;
};

struct TypeDefinition {
  const char* qualified_name;  // "builtins.<Class>": __module__ is "builtins"
  const char* class_name;      // for the failure message
  const char* doc;
  Py_ssize_t basic_size;
  destructor dealloc;
  std::span<const Member> members = {};  // in table order
  newfunc constructor = nullptr;    // none: calling the class raises the interpreter's TypeError
  ternaryfunc call = nullptr;
  unaryfunc await = nullptr;
  getiterfunc iter = nullptr;
  iternextfunc next = nullptr;
  getattrofunc getattro = nullptr;  // none: the interpreter's generic lookup
  // Classes whose instances can sit in reference cycles (a wrapper holding a bound method of the
  // client that holds the wrapper) take part in garbage collection; dealloc must then untrack.
  traverseproc traverse = nullptr;
  inquiry clear = nullptr;
};

// The type of `cell`, building it from `definition` on first use. The build runs without any
// lock held (making a type runs Python code; on the free-threaded interpreter a C++ lock held
// across a stop-the-world pause could deadlock); the first finished build is published by a
// compare-and-exchange and a losing thread drops its copy. A failed build is a broken invariant
// ("failed to create type object for `{}`").
PyTypeObject* lazy_type(std::atomic<PyTypeObject*>& cell, const TypeDefinition& definition);

}  // namespace vt::python
