/*
 * Turns bound call arguments, where nullptr means the argument was not given, into C++ values,
 * each returned as a PyResult. A wrong type becomes a downcast_error naming the expected kind,
 * while interpreter failures are fetched as the pending error. The optional kinds treat nullptr
 * and None as absent and otherwise defer to the matching required kind, so both kinds accept the
 * same values.
 */
#include "python/binding/convert.h"

#include <cstring>

#include "python/binding/ref.h"

namespace vt::python {

namespace {

// numpy's bool scalar is recognised by its type's name, so numpy need not be importable here.
bool is_numpy_bool(PyObject* value) {
  const char* name = Py_TYPE(value)->tp_name;
  return std::strcmp(name, "numpy.bool") == 0 || std::strcmp(name, "numpy.bool_") == 0;
}

}  // namespace

PyResult<PyObject*> str_argument(PyObject* value) {
  // An argument that was not given is reported as though None had been passed, so the error still
  // names an object.
  if (value == nullptr || !PyUnicode_Check(value)) return downcast_error(value ? value : Py_None, "str");
  return value;
}

PyResult<std::string_view> text_argument(PyObject* value) {
  VT_PY_TRY(PyObject * text, str_argument(value));
  return utf8_view(text);
}

PyResult<std::optional<std::string_view>> optional_text_argument(PyObject* value) {
  if (value == nullptr || value == Py_None) return std::optional<std::string_view>();
  VT_PY_TRY(std::string_view text, text_argument(value));
  return std::optional<std::string_view>(text);
}

PyResult<bool> flag_argument(PyObject* value) {
  if (value == nullptr) return downcast_error(Py_None, "bool");
  // PyBool_Check passes only the two bool singletons, so comparing identity with Py_True gives the
  // truth value without a call.
  if (PyBool_Check(value)) return value == Py_True;
  if (is_numpy_bool(value)) {
    // PyObject_IsTrue returns -1 when the object's truth test raises, so that case becomes the
    // fetched error.
    int truth = PyObject_IsTrue(value);
    if (truth < 0) return PyError::fetch();
    return truth != 0;
  }
  return downcast_error(value, "bool");
}

bool is_flag(PyObject* value) { return PyBool_Check(value) || is_numpy_bool(value); }

PyResult<std::optional<bool>> optional_flag_argument(PyObject* value) {
  if (value == nullptr || value == Py_None) return std::optional<bool>();
  VT_PY_TRY(bool flag, flag_argument(value));
  return std::optional<bool>(flag);
}

PyResult<std::optional<double>> optional_float_argument(PyObject* value) {
  if (value == nullptr || value == Py_None) return std::optional<double>();
  // An exact float is read directly; subclasses and other objects go through PyFloat_AsDouble,
  // which may call their conversion method.
  if (PyFloat_CheckExact(value)) return std::optional<double>(PyFloat_AS_DOUBLE(value));
  double number = PyFloat_AsDouble(value);
  // A result of -1.0 is a valid number, so only a pending error marks a failure.
  if (number == -1.0 && PyErr_Occurred()) return PyError::fetch();
  return std::optional<double>(number);
}

PyResult<std::uint64_t> size_argument(PyObject* value) {
  // PyNumber_Index refuses floats; a negative int such as -1, or one at 2**64 or above, then fails
  // in PyLong_AsUnsignedLongLong with an error set.
  VT_PY_TRY(Ref integer, owned(PyNumber_Index(value ? value : Py_None)));
  unsigned long long size = PyLong_AsUnsignedLongLong(integer.get());
  if (size == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return PyError::fetch();
  return static_cast<std::uint64_t>(size);
}

PyResult<IndexValue> index_value(PyObject* object) {
  // An int is its own index; anything else is asked for one.
  IndexValue index{Ref(), object, 0, 0};
  if (!PyLong_CheckExact(object)) {
    VT_PY_TRY(index.held, owned(PyNumber_Index(object)));
    index.integer = index.held.get();
  }
  // On overflow this returns -1 with no error set and sets overflow to 1 or -1 (2**70 gives 1), so
  // the next check catches only real failures.
  index.value = PyLong_AsLongLongAndOverflow(index.integer, &index.overflow);
  if (index.value == -1 && PyErr_Occurred()) return PyError::fetch();
  return index;
}

PyResult<std::optional<std::vector<std::string>>> text_list_argument(PyObject* value) {
  using Texts = std::optional<std::vector<std::string>>;
  if (value == nullptr || value == Py_None) return Texts();
  // A str is a sequence of one-character strs; splitting it would hide a caller's mistake.
  if (PyUnicode_Check(value)) return type_error("a str is not accepted as a list of str");
  if (!PySequence_Check(value)) return downcast_error(value, "Sequence");
  // A copy: the caller's list may change (or, free-threaded, be changed) while it is read.
  VT_PY_TRY(Ref items, owned(PySequence_Tuple(value)));
  Py_ssize_t count = PyTuple_GET_SIZE(items.get());
  std::vector<std::string> texts;
  texts.reserve(static_cast<std::size_t>(count));
  for (Py_ssize_t i = 0; i < count; ++i) {
    // Each view points into a str held by the copied tuple, so it is copied into a std::string
    // before the tuple is released.
    VT_PY_TRY(std::string_view text, text_argument(PyTuple_GET_ITEM(items.get(), i)));
    texts.emplace_back(text);
  }
  return Texts(std::move(texts));
}

PyResult<PyObject*> dict_argument(PyObject* value) {
  if (value == nullptr || !PyDict_Check(value)) return downcast_error(value ? value : Py_None, "dict");
  return value;
}

}  // namespace vt::python
