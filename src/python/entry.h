// The call path of every method, getter and constructor, as templates that the class tables
// instantiate: bind the arguments, convert `self`, take the borrow, run the operation inside the
// entry guard, release the borrow on every path.
//
// An operation is a plain function returning PyResult<Ref>:
//   method with arguments      PyResult<Ref> op(Instance<Contents>& self, const BoundArgs& args)
//   method without arguments   PyResult<Ref> op(Instance<Contents>& self)   (signature: no_arguments)
//   getter                     PyResult<Ref> op(Instance<Contents>& self)
//   class method               PyResult<Ref> op(const BoundArgs& args)
//   constructor                PyResult<Ref> op(PyTypeObject* subtype, const BoundArgs& args)
//   call slot                  PyResult<Ref> op(Instance<Contents>& self, const BoundArgs& args)
//   call slot, any arguments   PyResult<Ref> op(Instance<Contents>& self, PyObject* args, PyObject* kwargs)
//   next slot                  PyResult<Ref> op(Instance<Contents>& self)
// A class is described by a traits struct: `using Contents = ...;`, `static constexpr const char*
// name`, `static PyTypeObject* type()`.
#pragma once

#include <string>

#include "python/binder.h"
#include "python/borrow.h"
#include "python/error.h"
#include "python/guard.h"
#include "python/instance.h"
#include "python/py.h"
#include "python/ref.h"

namespace vt::python {

template <typename Class>
using ObjectOf = Instance<typename Class::Contents>;

// `self` as an instance of Class or of a subclass, else "'{}' object is not an instance of '{}'".
template <typename Class>
PyResult<ObjectOf<Class>*> downcast(PyObject* object) {
  PyTypeObject* type = Class::type();
  if (object == nullptr || (!Py_IS_TYPE(object, type) && !PyType_IsSubtype(Py_TYPE(object), type))) {
    return downcast_error(object ? object : Py_None, Class::name);
  }
  return instance_of<typename Class::Contents>(object);
}

struct NoBorrow {};

template <BorrowKind Borrow>
auto take_borrow(BorrowFlag& flag) {
  if constexpr (Borrow == BorrowKind::shared) {
    return SharedBorrow::acquire(flag);
  } else if constexpr (Borrow == BorrowKind::exclusive) {
    return ExclusiveBorrow::acquire(flag);
  } else {
    return PyResult<NoBorrow>(NoBorrow{});
  }
}

template <typename Class, BorrowKind Borrow, const Signature& Sig, auto Op>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound, bind_fastcall(Sig, args, nargs, kwnames));
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Op(*object, bound);
  });
}

// Methods without parameters use the same calling convention, with a `no_arguments` signature.
template <typename Class, BorrowKind Borrow, const Signature& Sig, auto Op>
PyObject* noargs_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_CHECK(bind_fastcall(Sig, args, nargs, kwnames));
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Op(*object);
  });
}

template <typename Class, BorrowKind Borrow, auto Op>
PyObject* getter_entry(PyObject* self, void* /*closure*/) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Op(*object);
  });
}

template <const Signature& Sig, auto Op>
PyObject* class_method_entry(PyObject* /*cls*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound, bind_fastcall(Sig, args, nargs, kwnames));
    return Op(bound);
  });
}

template <const Signature& Sig, auto Op>
PyObject* constructor_entry(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound, bind_tuple_dict(Sig, args, kwargs));
    return Op(subtype, bound);
  });
}

// `obj(...)` with a signature, in the tuple-and-dict form of tp_call.
template <typename Class, BorrowKind Borrow, const Signature& Sig, auto Op>
PyObject* call_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound, bind_tuple_dict(Sig, args, kwargs));
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Op(*object, bound);
  });
}

// `obj(...)` taking whatever it is given, handed on untouched (`kwargs` may be nullptr).
template <typename Class, BorrowKind Borrow, auto Op>
PyObject* passthrough_call_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Op(*object, args, kwargs);
  });
}

// `__await__` and `__iter__` of the awaitables: the object itself, after the borrow check.
template <typename Class, BorrowKind Borrow>
PyObject* self_entry(PyObject* self) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Ref::borrow(self);
  });
}

// `__next__`: a yielded value, or an error; finishing is the StopIteration error.
template <typename Class, BorrowKind Borrow, auto Op>
PyObject* next_entry(PyObject* self) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Op(*object);
  });
}

// Function pointers of the other calling conventions, as PyMethodDef stores them.
template <typename Function>
PyCFunction as_cfunction(Function function) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

inline constexpr int kFastcallFlags = METH_FASTCALL | METH_KEYWORDS;

}  // namespace vt::python
