// The call path of every method, getter, constructor and slot, as templates that bind<> below
// instantiates for the rows of the class tables: bind the arguments, convert `self`, take the
// borrow, run the operation inside the entry guard, release the borrow on every path.
//
// An operation is a plain function returning PyResult<Ref>:
//   method with arguments      PyResult<Ref> op(Instance<Contents>& self, const BoundArgs& args)
//   method without parameters  PyResult<Ref> op(Instance<Contents>& self)
//   getter                     PyResult<Ref> op(Instance<Contents>& self)
//   class method               PyResult<Ref> op(const BoundArgs& args)
//   constructor                PyResult<Ref> op(PyTypeObject* subtype, const BoundArgs& args)
//   call slot                  PyResult<Ref> op(Instance<Contents>& self, const BoundArgs& args)
//   call slot, any arguments   PyResult<Ref> op(Instance<Contents>& self, const PassedArguments& args)
//   next slot                  PyResult<Ref> op(Instance<Contents>& self)
// A class is described by a traits struct: `using Contents = ...;`, `static constexpr const
// ClassSurface& surface` (its table in class_tables.h), `static PyTypeObject* type()`. An entry
// is instantiated for the row of its table at position `Index` (bind<Class, "name", Op> below
// finds it by name) and takes its signature and borrow from that row.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "python/binding/binder.h"
#include "python/binding/borrow.h"
#include "python/binding/error.h"
#include "python/binding/guard.h"
#include "python/binding/instance.h"
#include "python/binding/py.h"
#include "python/binding/ref.h"
#include "python/binding/surface.h"
#include "python/binding/type_builder.h"

namespace vt::python {

// The arguments of a call that takes whatever it is given, in the form the call came in: handed on
// to another callable untouched.
class PassedArguments {
 public:
  static PassedArguments of_tuple(PyObject* args, PyObject* kwargs) {
    PassedArguments passed;
    passed.tuple_ = args;
    passed.kwargs_ = kwargs;
    return passed;
  }
  static PassedArguments of_vector(PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
    PassedArguments passed;
    passed.args_ = args;
    passed.nargsf_ = nargsf;
    passed.kwnames_ = kwnames;
    return passed;
  }

  // `target(*args, **kwargs)`: a new reference, or nullptr with the error set.
  PyObject* call(PyObject* target) const {
    if (tuple_ != nullptr) return PyObject_Call(target, tuple_, kwargs_);
    // Whatever our caller allows the callee to do with the slot before the arguments, it
    // allows the callable we hand them to.
    return PyObject_Vectorcall(target, args_, nargsf_, kwnames_);
  }

 private:
  PyObject* tuple_ = nullptr;
  PyObject* kwargs_ = nullptr;
  PyObject* const* args_ = nullptr;
  std::size_t nargsf_ = 0;
  PyObject* kwnames_ = nullptr;
};

template <typename Class>
using ObjectOf = Instance<typename Class::Contents>;

// `self` as an instance of Class or of a subclass, else "'{}' object is not an instance of '{}'".
template <typename Class>
PyResult<ObjectOf<Class>*> downcast(PyObject* object) {
  PyTypeObject* type = Class::type();
  if (object == nullptr || (!Py_IS_TYPE(object, type) && !PyType_IsSubtype(Py_TYPE(object), type))) {
    return downcast_error(object ? object : Py_None, Class::surface.name);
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

// The row of the class's table that an entry stands for.
template <typename Class, std::size_t Index>
constexpr const Entry& row() {
  return Class::surface.entries[Index];
}

// The borrow the row says its entry takes.
template <typename Class, std::size_t Index>
auto take_row_borrow(BorrowFlag& flag) {
  return take_borrow<row<Class, Index>().borrow>(flag);
}

template <typename Class, std::size_t Index>
Signature signature_of() {
  return Signature{Class::surface, row<Class, Index>()};
}

template <typename Class, std::size_t Index, auto Op>
PyObject* method_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound, bind_fastcall(signature_of<Class, Index>(), args, nargs, kwnames));
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, (take_row_borrow<Class, Index>(object->borrow)));
    return Op(*object, bound);
  });
}

// Methods without parameters use the same calling convention; binding refuses every argument.
template <typename Class, std::size_t Index, auto Op>
PyObject* noargs_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_CHECK(bind_fastcall(signature_of<Class, Index>(), args, nargs, kwnames));
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, (take_row_borrow<Class, Index>(object->borrow)));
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

template <typename Class, std::size_t Index, auto Op>
PyObject* class_method_entry(PyObject* /*cls*/, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound, bind_fastcall(signature_of<Class, Index>(), args, nargs, kwnames));
    return Op(bound);
  });
}

template <typename Class, std::size_t Index, auto Op>
PyObject* constructor_entry(PyTypeObject* subtype, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound, bind_tuple_dict(signature_of<Class, Index>(), args, kwargs));
    return Op(subtype, bound);
  });
}

// `obj(...)` with a signature, in the tuple-and-dict form of tp_call.
template <typename Class, std::size_t Index, auto Op>
PyObject* call_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound, bind_tuple_dict(signature_of<Class, Index>(), args, kwargs));
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, (take_row_borrow<Class, Index>(object->borrow)));
    return Op(*object, bound);
  });
}

// `obj(...)` with a signature, as the interpreter's vectorcall: the arguments bound where they
// lie, no tuple made. A class whose `__call__` was replaced since (the interpreters that keep the
// vectorcall flag then) is called through its call slot, as without this entry.
template <typename Class, std::size_t Index, auto Op>
PyObject* vectorcall_entry(PyObject* self, PyObject* const* args, std::size_t nargsf, PyObject* kwnames) {
  if (Py_TYPE(self)->tp_call != &call_entry<Class, Index, Op>)
    return call_through_slot(self, args, nargsf, kwnames);
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(BoundArgs bound,
              bind_fastcall(signature_of<Class, Index>(), args, static_cast<Py_ssize_t>(nargsf), kwnames));
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, (take_row_borrow<Class, Index>(object->borrow)));
    return Op(*object, bound);
  });
}

// `obj(...)` taking whatever it is given, handed on untouched (`kwargs` may be nullptr).
template <typename Class, BorrowKind Borrow, auto Op>
PyObject* passthrough_call_entry(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Op(*object, PassedArguments::of_tuple(args, kwargs));
  });
}

// The same as the interpreter's vectorcall: the arguments handed on where they lie. A class whose
// `__call__` was replaced since is called through its call slot.
template <typename Class, BorrowKind Borrow, auto Op>
PyObject* passthrough_vectorcall_entry(PyObject* self, PyObject* const* args, std::size_t nargsf,
                                       PyObject* kwnames) {
  if (Py_TYPE(self)->tp_call != &passthrough_call_entry<Class, Borrow, Op>) {
    return call_through_slot(self, args, nargsf, kwnames);
  }
  return guarded([&]() -> PyResult<Ref> {
    VT_PY_TRY(ObjectOf<Class> * object, downcast<Class>(self));
    VT_PY_TRY([[maybe_unused]] auto borrow, take_borrow<Borrow>(object->borrow));
    return Op(*object, PassedArguments::of_vector(args, nargsf, kwnames));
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

// An entry's name as a template argument: bind<CoverageMapClass, "record", record>().
template <std::size_t N>
struct EntryName {
  char text[N];
  consteval EntryName(const char (&name)[N]) {
    for (std::size_t i = 0; i < N; ++i) text[i] = name[i];
  }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// The binding of the row called `Name` of the class's table to its operation `Op` (the form of
// which the row's kind decides, see the top of this file): the entry function made for that row.
// A name the table lacks does not compile. Await and iterator slots return the object itself and
// take no operation: bind_self.
template <typename Class, EntryName Name, auto Op>
consteval Binding bind() {
  constexpr std::size_t index = entry_index(Class::surface, Name.view());
  static_assert(index < Class::surface.entries.size(), "the class's table has no entry of this name");
  constexpr const Entry& entry = row<Class, index>();
  static_assert(entry.params.size() <= BoundArgs::max_params, "too many parameters for the binder");
  Binding binding{.index = index};
  if constexpr (entry.kind == EntryKind::class_method) {
    binding.method = class_method_entry<Class, index, Op>;
  } else if constexpr (entry.kind == EntryKind::method && entry.params.empty()) {
    binding.method = noargs_entry<Class, index, Op>;
  } else if constexpr (entry.kind == EntryKind::method) {
    binding.method = method_entry<Class, index, Op>;
  } else if constexpr (entry.kind == EntryKind::getter) {
    binding.get = getter_entry<Class, entry.borrow, Op>;
  } else if constexpr (entry.kind == EntryKind::constructor) {
    binding.constructor = constructor_entry<Class, index, Op>;
  } else if constexpr (entry.kind == EntryKind::call && entry.any_arguments) {
    binding.call = passthrough_call_entry<Class, entry.borrow, Op>;
    binding.vectorcall = passthrough_vectorcall_entry<Class, entry.borrow, Op>;
  } else if constexpr (entry.kind == EntryKind::call) {
    binding.call = call_entry<Class, index, Op>;
    binding.vectorcall = vectorcall_entry<Class, index, Op>;
  } else if constexpr (entry.kind == EntryKind::next_slot) {
    binding.next = next_entry<Class, entry.borrow, Op>;
  } else {
    static_assert(entry.kind == EntryKind::method, "await and iterator slots are bound with bind_self");
  }
  return binding;
}

template <typename Class, EntryName Name>
consteval Binding bind_self() {
  constexpr std::size_t index = entry_index(Class::surface, Name.view());
  static_assert(index < Class::surface.entries.size(), "the class's table has no entry of this name");
  constexpr const Entry& entry = row<Class, index>();
  Binding binding{.index = index};
  if constexpr (entry.kind == EntryKind::await_slot) {
    binding.await = self_entry<Class, entry.borrow>;
  } else {
    static_assert(entry.kind == EntryKind::iter_slot,
                  "only await and iterator slots return the object itself");
    binding.iter = self_entry<Class, entry.borrow>;
  }
  return binding;
}

}  // namespace vt::python
