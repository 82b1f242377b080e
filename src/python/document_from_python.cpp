// Belongs to the document unit (document.h): a Python object into the JSON value model.
#include <cstdint>
#include <string>
#include <utility>

#include "json/reader.h"
#include "python/document.h"

namespace vt::python {

namespace {

// Nesting beyond this is refused like the interpreter's own limit. The interpreter's limit alone
// is not enough: from 3.12 on it counts C levels up to 10000, more than the C++ stack of a thread
// holds for this recursion, and the loader that walks the document afterwards recurses as well.
constexpr int kMaxDocumentDepth = 1000;

// One container level: an interpreter recursion level (released on every path) within the
// document's own depth limit.
class RecursionLevel {
 public:
  static PyResult<RecursionLevel> enter(int& depth) {
    if (depth >= kMaxDocumentDepth) {
      return PyError(PyExc_RecursionError, "maximum recursion depth exceeded while converting a document");
    }
    if (Py_EnterRecursiveCall(" while converting a document") != 0) return PyError::fetch();
    return RecursionLevel(depth);
  }
  RecursionLevel(RecursionLevel&& other) noexcept : depth_(std::exchange(other.depth_, nullptr)) {}
  RecursionLevel(const RecursionLevel&) = delete;
  RecursionLevel& operator=(const RecursionLevel&) = delete;
  RecursionLevel& operator=(RecursionLevel&&) = delete;
  ~RecursionLevel() {
    if (depth_ != nullptr) {
      --*depth_;
      Py_LeaveRecursiveCall();
    }
  }

 private:
  explicit RecursionLevel(int& depth) : depth_(&depth) { ++depth; }
  int* depth_;
};

bool is_json_number_text(std::string_view text) {
  Result<json::Value> parsed = json::parse_json_text(text, 1);
  return parsed && parsed->is_number() && parsed->number_text() == text;
}

class Converter {
 public:
  // Each container level costs one interpreter recursion level, so the interpreter's limit bounds
  // the C++ stack too; keep the frames of this recursion small.
  PyResult<json::Value> convert(PyObject* object) {
    if (object == Py_None) return json::Value();
    if (PyBool_Check(object)) return json::Value::boolean(object == Py_True);
    if (PyLong_Check(object)) return integer(object);
    if (PyList_Check(object)) {
      VT_PY_TRY(Ref items, owned(PySequence_Tuple(object)));  // a copy: the list may change meanwhile
      return array(items.get());
    }
    if (PyTuple_Check(object)) return array(object);
    if (PyDict_Check(object)) return dict(object);
    if (PyUnicode_Check(object)) {
      VT_PY_TRY(std::string_view text, utf8_view(object));
      return json::Value::string(std::string(text));
    }
    if (PyBytes_Check(object)) return PyError(PyExc_Exception, "invalid type: byte array, expected any valid JSON value");
    if (PyByteArray_Check(object)) return unsupported(object);
    if (PyFloat_Check(object)) return json::Value::number_from_double(PyFloat_AS_DOUBLE(object));
    if (PyAnySet_Check(object)) return iterable(object);
    return abstract(object);
  }

 private:
  [[gnu::noinline]] PyResult<json::Value> integer(PyObject* object) {
    Ref exact;
    if (!PyLong_CheckExact(object)) {
      VT_PY_TRY(exact, owned(PyNumber_Index(object)));
      object = exact.get();
    }
    int overflow = 0;
    long long small = PyLong_AsLongLongAndOverflow(object, &overflow);
    if (small == -1 && PyErr_Occurred()) return PyError::fetch();
    if (overflow == 0) return json::Value::number(static_cast<std::int64_t>(small));
    // Rare: beyond 64 bits. Accepted from -2^127 up to 2^128 - 1 (i128 and u128 together).
    VT_PY_TRY(Ref bits, owned(PyObject_CallMethod(object, "bit_length", nullptr)));
    long long bit_count = PyLong_AsLongLong(bits.get());
    if (bit_count == -1 && PyErr_Occurred()) return PyError::fetch();
    bool fits = overflow > 0 ? bit_count <= 128 : bit_count <= 127;
    if (!fits && overflow < 0 && bit_count == 128) {
      // -2^127 has 128 bits and still fits.
      VT_PY_TRY(Ref minimum, owned(PyLong_FromString("-170141183460469231731687303715884105728", nullptr, 10)));
      int equal = PyObject_RichCompareBool(object, minimum.get(), Py_EQ);
      if (equal < 0) return PyError::fetch();
      fits = equal != 0;
    }
    if (!fits) return overflow_error("Python int larger than 128 bits");
    VT_PY_TRY(Ref text, owned(PyObject_Str(object)));
    VT_PY_TRY(std::string_view digits, utf8_view(text.get()));
    return json::Value::number(std::string(digits));
  }

  PyResult<json::Value> array(PyObject* tuple) {
    VT_PY_TRY(RecursionLevel level, RecursionLevel::enter(depth_));
    Py_ssize_t count = PyTuple_GET_SIZE(tuple);
    json::Array items;
    items.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      VT_PY_TRY(json::Value item, convert(PyTuple_GET_ITEM(tuple, i)));
      items.push_back(std::move(item));
    }
    return json::Value::array(std::move(items));
  }

  PyResult<json::Value> iterable(PyObject* object) {
    VT_PY_TRY(Ref items, owned(PySequence_Tuple(object)));
    return array(items.get());
  }

  PyResult<json::Value> dict(PyObject* object) {
    // A copied items list: the dict may change (another thread, or code run by a conversion)
    // while its members are converted.
    VT_PY_TRY(Ref items, owned(PyDict_Items(object)));
    if (PyList_GET_SIZE(items.get()) > 0) {
      PyObject* first = PyList_GET_ITEM(items.get(), 0);
      PyObject* key = PyTuple_GET_ITEM(first, 0);
      if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, kNumberMarker.data()) == 0) {
        return marked_number(items.get());
      }
    }
    return members(items.get());
  }

  [[gnu::noinline]] PyResult<json::Value> marked_number(PyObject* items) {
    if (PyList_GET_SIZE(items) != 1) {
      return value_error("a number marker dict must have exactly one member, the key '" + std::string(kNumberMarker) + "'");
    }
    PyObject* value = PyTuple_GET_ITEM(PyList_GET_ITEM(items, 0), 1);
    if (!PyUnicode_Check(value)) return downcast_error(value, "str");
    VT_PY_TRY(std::string_view text, utf8_view(value));
    if (!is_json_number_text(text)) return value_error("invalid JSON number text: '" + std::string(text) + "'");
    return json::Value::number(std::string(text));
  }

  // `items` is a list of (key, value) pairs; every key must be a str.
  PyResult<json::Value> members(PyObject* items) {
    VT_PY_TRY(RecursionLevel level, RecursionLevel::enter(depth_));
    if (!PyList_Check(items)) return downcast_error(items, "list");
    Py_ssize_t count = PyList_GET_SIZE(items);
    json::Object result;
    result.reserve(static_cast<std::size_t>(count));
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* pair = PyList_GET_ITEM(items, i);
      if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) return downcast_error(pair, "tuple");
      PyObject* key = PyTuple_GET_ITEM(pair, 0);
      if (!PyUnicode_Check(key)) return downcast_error(key, "str");
      VT_PY_TRY(std::string_view name, utf8_view(key));
      VT_PY_TRY(json::Value member, convert(PyTuple_GET_ITEM(pair, 1)));
      result.emplace_back(std::string(name), std::move(member));
    }
    return json::Value::object(std::move(result));
  }

  PyResult<json::Value> mapping(PyObject* object) {
    VT_PY_TRY(Ref items, owned(PyMapping_Items(object)));
    if (PyDict_CheckExact(object)) return members(items.get());  // a new list of the dict's items
    // Any other mapping's `items()` result is passed on as it is when it is a list: possibly one
    // the mapping keeps, which the Python code run by converting the members may change or empty.
    VT_PY_TRY(Ref copy, owned(PySequence_List(items.get())));
    return members(copy.get());
  }

  // Abstract sequences and mappings of collections.abc, then dataclass instances. The module is
  // imported at call time, and only when a document holds such an object.
  PyResult<json::Value> abstract(PyObject* object) {
    VT_PY_CHECK(import_abstract_classes());
    int is_sequence = PyObject_IsInstance(object, sequence_class_.get());
    if (is_sequence < 0) return PyError::fetch();
    if (is_sequence) return iterable(object);
    int is_mapping = PyObject_IsInstance(object, mapping_class_.get());
    if (is_mapping < 0) return PyError::fetch();
    if (is_mapping) return mapping(object);
    if (!PyType_Check(object)) {
      PyObject* fields = nullptr;
      Ref name = Ref::steal(PyUnicode_InternFromString("__dataclass_fields__"));
      if (!name) return PyError::fetch();
      int found = compat_get_optional_attr(object, name.get(), &fields);
      if (found < 0) return PyError::fetch();
      Ref fields_ref = Ref::steal(fields);
      if (found) return dataclass(object, fields_ref.get());
    }
    return unsupported(object);
  }

  // Read through the instance's attributes; a dataclass with slots has no __dict__, and then its
  // fields are read one by one.
  PyResult<json::Value> dataclass(PyObject* object, PyObject* fields) {
    PyObject* attributes = nullptr;
    Ref dict_name = Ref::steal(PyUnicode_InternFromString("__dict__"));
    if (!dict_name) return PyError::fetch();
    int found = compat_get_optional_attr(object, dict_name.get(), &attributes);
    if (found < 0) return PyError::fetch();
    Ref attributes_ref = Ref::steal(attributes);
    if (found) return mapping(attributes);
    VT_PY_TRY(Ref names, owned(PySequence_List(fields)));
    Py_ssize_t count = PyList_GET_SIZE(names.get());
    VT_PY_TRY(Ref items, owned(PyList_New(0)));
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* name = PyList_GET_ITEM(names.get(), i);
      PyObject* value = nullptr;
      int present = compat_get_optional_attr(object, name, &value);
      if (present < 0) return PyError::fetch();
      if (!present) continue;
      Ref value_ref = Ref::steal(value);
      VT_PY_TRY(Ref pair, owned(PyTuple_Pack(2, name, value)));
      VT_PY_CHECK(status(PyList_Append(items.get(), pair.get())));
    }
    return members(items.get());
  }

  [[gnu::noinline]] PyResult<void> import_abstract_classes() {
    if (sequence_class_) return {};
    VT_PY_TRY(Ref module, owned(PyImport_ImportModule("collections.abc")));
    VT_PY_TRY(Ref sequence, owned(PyObject_GetAttrString(module.get(), "Sequence")));
    VT_PY_TRY(Ref mapping, owned(PyObject_GetAttrString(module.get(), "Mapping")));
    sequence_class_ = std::move(sequence);
    mapping_class_ = std::move(mapping);
    return {};
  }

  [[gnu::noinline]] static PyError unsupported(PyObject* object) { return type_error("unsupported type " + type_name(object)); }

  Ref sequence_class_;
  Ref mapping_class_;
  int depth_ = 0;
};

}  // namespace

PyResult<json::Value> document_from_python(PyObject* object) { return Converter().convert(object); }

}  // namespace vt::python
