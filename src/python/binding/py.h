// The one way this folder includes the interpreter's headers, plus the few API functions that
// newer interpreters have and 3.11 lacks (same names and contracts, prefixed `compat_`).
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

// The per-object lock of the free-threaded interpreter; without it (3.11, 3.12) the interpreter
// lock already serialises the section.
#ifndef Py_BEGIN_CRITICAL_SECTION
#define Py_BEGIN_CRITICAL_SECTION(object) {
#define Py_END_CRITICAL_SECTION() }
#endif

namespace vt::python {

// Strong-reference dictionary lookup: 1 found (*result owns a reference), 0 absent, -1 error.
// Borrowed lookups are unsafe on the free-threaded build, where another thread may drop the
// value between the lookup and its use.
inline int compat_dict_get_item_ref(PyObject* dict, PyObject* key, PyObject** result) {
#if PY_VERSION_HEX >= 0x030D0000
  return PyDict_GetItemRef(dict, key, result);
#else
  PyObject* item = PyDict_GetItemWithError(dict, key);
  if (item == nullptr) {
    *result = nullptr;
    return PyErr_Occurred() ? -1 : 0;
  }
  *result = Py_NewRef(item);
  return 1;
#endif
}

// Strong-reference list item; nullptr with IndexError set when out of range.
inline PyObject* compat_list_get_item_ref(PyObject* list, Py_ssize_t index) {
#if PY_VERSION_HEX >= 0x030D0000
  return PyList_GetItemRef(list, index);
#else
  return Py_XNewRef(PyList_GetItem(list, index));
#endif
}

// Attribute lookup that treats a missing attribute as absence: 1 found, 0 absent (no error
// set), -1 error.
inline int compat_get_optional_attr(PyObject* object, PyObject* name, PyObject** result) {
#if PY_VERSION_HEX >= 0x030D0000
  return PyObject_GetOptionalAttr(object, name, result);
#else
  *result = PyObject_GetAttr(object, name);
  if (*result != nullptr) return 1;
  if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
  PyErr_Clear();
  return 0;
#endif
}

// Takes the raised exception out of the thread state as one normalised object (new reference),
// or nullptr when none is set.
inline PyObject* compat_take_raised_exception() {
#if PY_VERSION_HEX >= 0x030C0000
  return PyErr_GetRaisedException();
#else
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return nullptr;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (traceback != nullptr && value != nullptr) PyException_SetTraceback(value, traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
  return value;
#endif
}

// Raises a normalised exception object; steals the reference.
inline void compat_set_raised_exception(PyObject* exception) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exception);
#else
  PyObject* type = Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exception)));
  PyErr_Restore(type, exception, PyException_GetTraceback(exception));
#endif
}

// The attribute dict of a heap type (new reference).
inline PyObject* compat_type_dict(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030C0000
  return PyType_GetDict(type);
#else
  return Py_XNewRef(type->tp_dict);
#endif
}

}  // namespace vt::python
