#include "python/binding/type_builder.h"

#include <memory>
#include <string>
#include <vector>

#include "python/binding/ref.h"

#if PY_VERSION_HEX < 0x030C0000
#include <structmember.h>
#endif
#include "util/invariant.h"

namespace vt::python {

namespace {

#if PY_VERSION_HEX >= 0x030C0000
constexpr int kSsizeMember = Py_T_PYSSIZET;
constexpr int kReadOnlyMember = Py_READONLY;
#else
constexpr int kSsizeMember = T_PYSSIZET;
constexpr int kReadOnlyMember = READONLY;
#endif

// What the interpreter keeps pointing at after the build: the names and docstrings as C strings,
// the method and getter definitions. Sized before it is filled, so no pointer into it moves.
struct Definitions {
  std::string qualified_name;
  std::string class_doc;
  std::vector<std::string> docs;
  std::vector<PyMethodDef> methods;
  std::vector<PyGetSetDef> getters;
  std::vector<PyType_Slot> slots;
  PyMemberDef members[2] = {};
};

const Binding& binding_of(const TypeDefinition& definition, std::size_t row) {
  for (const Binding& binding : definition.bindings) {
    if (binding.index == row) return binding;
  }
  invariant_failed(std::string("no binding for an entry of `") + std::string(definition.surface.name) + "`");
}

void add_slot(std::vector<PyType_Slot>& slots, int slot, void* function) {
  if (function == nullptr) invariant_failed("a slot entry without its function");
  slots.push_back({slot, function});
}

// The definitions of every entry of the table, in table order; the slots after the fixed ones.
std::unique_ptr<Definitions> make_definitions(const TypeDefinition& definition) {
  const ClassSurface& surface = definition.surface;
  auto made = std::make_unique<Definitions>();
  made->qualified_name = surface.qualified_name;
  made->class_doc = class_docstring(surface);
  made->docs.reserve(surface.entries.size());
  made->methods.reserve(surface.entries.size());
  made->getters.reserve(surface.entries.size());
  std::vector<PyType_Slot>& slots = made->slots;
  slots.push_back({Py_tp_doc, const_cast<char*>(made->class_doc.c_str())});
  slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(definition.dealloc)});
  if (definition.getattro != nullptr)
    slots.push_back({Py_tp_getattro, reinterpret_cast<void*>(definition.getattro)});
  if (definition.traverse != nullptr)
    slots.push_back({Py_tp_traverse, reinterpret_cast<void*>(definition.traverse)});
  if (definition.clear != nullptr) slots.push_back({Py_tp_clear, reinterpret_cast<void*>(definition.clear)});
  for (std::size_t row = 0; row < surface.entries.size(); ++row) {
    const Entry& entry = surface.entries[row];
    const Binding& binding = binding_of(definition, row);
    const char* doc = made->docs.emplace_back(entry_docstring(entry)).c_str();
    const char* name = entry.name.data();  // the tables' names are string literals
    switch (entry.kind) {
      case EntryKind::class_method:
      case EntryKind::method: {
        if (binding.method == nullptr) invariant_failed("a method entry without its function");
        int flags = METH_FASTCALL | METH_KEYWORDS | (entry.kind == EntryKind::class_method ? METH_CLASS : 0);
        made->methods.push_back(
            {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(binding.method)), flags, doc});
        break;
      }
      case EntryKind::getter:
        if (binding.get == nullptr) invariant_failed("a getter entry without its function");
        made->getters.push_back({name, binding.get, nullptr, doc, nullptr});
        break;
      case EntryKind::constructor:
        add_slot(slots, Py_tp_new, reinterpret_cast<void*>(binding.constructor));
        break;
      case EntryKind::call:
        add_slot(slots, Py_tp_call, reinterpret_cast<void*>(binding.call));
        break;
      case EntryKind::await_slot:
        add_slot(slots, Py_am_await, reinterpret_cast<void*>(binding.await));
        break;
      case EntryKind::iter_slot:
        add_slot(slots, Py_tp_iter, reinterpret_cast<void*>(binding.iter));
        break;
      case EntryKind::next_slot:
        add_slot(slots, Py_tp_iternext, reinterpret_cast<void*>(binding.next));
        break;
    }
  }
  if (definition.vectorcall_offset != 0) {
    // The interpreter finds the instances' vectorcall pointer through this member.
    made->members[0] = PyMemberDef{"__vectorcalloffset__", kSsizeMember, definition.vectorcall_offset,
                                   kReadOnlyMember, nullptr};
    slots.push_back({Py_tp_members, made->members});
  }
  slots.push_back({0, nullptr});
  return made;
}

bool has_constructor(const ClassSurface& surface) {
  for (const Entry& entry : surface.entries) {
    if (entry.kind == EntryKind::constructor) return true;
  }
  return false;
}

// Instance methods and getters are bound to `object` rather than to the class, so that the
// interpreter hands any `self` through and the entry's own conversion of `self` reports a wrong
// one ("'{}' object is not an instance of '{}'").
Ref make_descriptor(PyTypeObject* type, PyMethodDef* method, PyGetSetDef* getter) {
  if (getter != nullptr) return Ref::steal(PyDescr_NewGetSet(&PyBaseObject_Type, getter));
  if ((method->ml_flags & METH_CLASS) != 0) return Ref::steal(PyDescr_NewClassMethod(type, method));
  return Ref::steal(PyDescr_NewMethod(&PyBaseObject_Type, method));
}

Ref build_type(const TypeDefinition& definition) {
  const ClassSurface& surface = definition.surface;
  std::unique_ptr<Definitions> owned_definitions = make_definitions(definition);

  // Constructible classes may be subclassed (their constructors honour the subclass); the others
  // cannot be instantiated from Python at all.
  unsigned int flags = Py_TPFLAGS_DEFAULT;
  flags |= has_constructor(surface) ? Py_TPFLAGS_BASETYPE : Py_TPFLAGS_DISALLOW_INSTANTIATION;
  if (definition.traverse != nullptr) flags |= Py_TPFLAGS_HAVE_GC;
  if (definition.vectorcall_offset != 0) flags |= Py_TPFLAGS_HAVE_VECTORCALL;
  Definitions* made = owned_definitions.get();
  PyType_Spec spec{made->qualified_name.c_str(), static_cast<int>(definition.basic_size), 0, flags,
                   made->slots.data()};
  Ref type = Ref::steal(PyType_FromSpec(&spec));
  if (!type) return type;
  owned_definitions.release();  // the type points into them from now on
  auto* type_object = reinterpret_cast<PyTypeObject*>(type.get());
  // Straight into the type's dict: assigning through the type would hit the metatype's own
  // `__name__` (a wrapper's getter of that name belongs to its instances).
  Ref dict = Ref::steal(compat_type_dict(type_object));
  if (!dict) return Ref();
  // In table order: methods and getters interleave as the table lists them.
  std::size_t next_method = 0;
  std::size_t next_getter = 0;
  for (const Entry& entry : surface.entries) {
    Ref descriptor;
    if (entry.kind == EntryKind::getter) {
      descriptor = make_descriptor(type_object, nullptr, &made->getters[next_getter++]);
    } else if (entry.kind == EntryKind::method || entry.kind == EntryKind::class_method) {
      descriptor = make_descriptor(type_object, &made->methods[next_method++], nullptr);
    } else {
      continue;  // a slot: the type made its wrapper already
    }
    if (!descriptor || PyDict_SetItemString(dict.get(), entry.name.data(), descriptor.get()) < 0)
      return Ref();
  }
  PyType_Modified(type_object);
  return type;
}

}  // namespace

PyObject* call_through_slot(PyObject* callable, PyObject* const* args, std::size_t nargsf,
                            PyObject* kwnames) {
  ternaryfunc call = Py_TYPE(callable)->tp_call;
  if (call == nullptr) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not callable", Py_TYPE(callable)->tp_name);
    return nullptr;
  }
  Py_ssize_t positional = PyVectorcall_NARGS(nargsf);
  Ref tuple = Ref::steal(PyTuple_New(positional));
  if (!tuple) return nullptr;
  for (Py_ssize_t i = 0; i < positional; ++i) PyTuple_SET_ITEM(tuple.get(), i, Py_NewRef(args[i]));
  Ref keywords;
  if (kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
    keywords = Ref::steal(PyDict_New());
    if (!keywords) return nullptr;
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(kwnames); ++i) {
      if (PyDict_SetItem(keywords.get(), PyTuple_GET_ITEM(kwnames, i), args[positional + i]) < 0)
        return nullptr;
    }
  }
  if (Py_EnterRecursiveCall(" while calling a Python object")) return nullptr;
  PyObject* result = call(callable, tuple.get(), keywords.get());
  Py_LeaveRecursiveCall();
  return result;
}

PyTypeObject* lazy_type(std::atomic<PyTypeObject*>& cell, const TypeDefinition& definition) {
  if (PyTypeObject* type = cell.load(std::memory_order_acquire)) return type;
  Ref built = build_type(definition);
  if (!built) {
    PyErr_Clear();
    invariant_failed(std::string("failed to create type object for `") +
                     std::string(definition.surface.name) + "`");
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
