#include "python/type_builder.h"

#include <string>
#include <vector>

#include "python/ref.h"
#include "util/invariant.h"

namespace vt::python {

namespace {

// Instance methods and getters are bound to `object` rather than to the class, so that the
// interpreter hands any `self` through and the entry's own conversion of `self` reports a wrong
// one ("'{}' object is not an instance of '{}'").
Ref make_descriptor(PyTypeObject* type, const Member& member) {
  if (member.getter != nullptr) return Ref::steal(PyDescr_NewGetSet(&PyBaseObject_Type, member.getter));
  if ((member.method->ml_flags & METH_CLASS) != 0) return Ref::steal(PyDescr_NewClassMethod(type, member.method));
  return Ref::steal(PyDescr_NewMethod(&PyBaseObject_Type, member.method));
}

Ref build_type(const TypeDefinition& definition) {
  std::vector<PyType_Slot> slots;
  slots.push_back({Py_tp_doc, const_cast<char*>(definition.doc)});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(definition.dealloc)});
  if (definition.constructor != nullptr) slots.push_back({Py_tp_new, reinterpret_cast<void*>(definition.constructor)});
  if (definition.call != nullptr) slots.push_back({Py_tp_call, reinterpret_cast<void*>(definition.call)});
  if (definition.await != nullptr) slots.push_back({Py_am_await, reinterpret_cast<void*>(definition.await)});
  if (definition.iter != nullptr) slots.push_back({Py_tp_iter, reinterpret_cast<void*>(definition.iter)});
  if (definition.next != nullptr) slots.push_back({Py_tp_iternext, reinterpret_cast<void*>(definition.next)});
  if (definition.getattro != nullptr) slots.push_back({Py_tp_getattro, reinterpret_cast<void*>(definition.getattro)});
  if (definition.traverse != nullptr) slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(definition.traverse)});
  if (definition.clear != nullptr) slots.push_back({Py_tp_clear, reinterpret_cast<void*>(definition.clear)});
  slots.push_back({0, nullptr});

  // Constructible classes may be subclassed (their constructors honour the subclass); the others
  // cannot be instantiated from Python at all.
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  flags |= definition.constructor != nullptr ? Py_TPFLAGS_BASETYPE : Py_TPFLAGS_DISALLOW_INSTANTIATION;
  if (definition.traverse != nullptr) flags |= Py_TPFLAGS_HAVE_GC;
  PyType_Spec spec{definition.qualified_name, static_cast<int>(definition.basic_size), 0, flags, slots.data()};
  Ref type = Ref::steal(PyType_FromSpec(&spec));
  if (!type) return type;
  auto* type_object = reinterpret_cast<PyTypeObject*>(type.get());
  // Straight into the type's dict: assigning through the type would hit the metatype's own
  // `__name__` (a wrapper's getter of that name belongs to its instances).
  Ref dict = Ref::steal(compat_type_dict(type_object));
  if (!dict) return Ref();
  for (const Member& member : definition.members) {
    const char* name = member.getter != nullptr ? member.getter->name : member.method->ml_name;
    Ref descriptor = make_descriptor(type_object, member);
    if (!descriptor || PyDict_SetItemString(dict.get(), name, descriptor.get()) < 0) return Ref();
  }
  PyType_Modified(type_object);
  return type;
}

}  // namespace

PyTypeObject* lazy_type(std::atomic<PyTypeObject*>& cell, const TypeDefinition& definition) {
  if (PyTypeObject* type = cell.load(std::memory_order_acquire)) return type;
  Ref built = build_type(definition);
  if (!built) {
    PyErr_Clear();
    invariant_failed(std::string("failed to create type object for `") + definition.class_name + "`");
  }
  PyTypeObject* expected = nullptr;
  auto* type = reinterpret_cast<PyTypeObject*>(built.get());
  if (cell.compare_exchange_strong(expected, type, std::memory_order_acq_rel, std::memory_order_acquire)) {
    built.release();  // kept for the process
    return type;
  }
  return expected;  // another thread published first; `built` drops this copy
}

}  // namespace vt::python
