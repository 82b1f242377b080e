// Belongs to the document unit (document.h): a Python object into the JSON value model.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "json/reader.h"
#include "python/binding/convert.h"
#include "python/documents/document.h"

namespace vt::python {

namespace {

// Nesting beyond this is refused like the interpreter's own limit (a self-referencing structure
// ends here too). The walk keeps its own stack of open containers, so the depth costs heap, not
// C stack: a thread with a small stack converts the same documents as the main thread.
constexpr std::size_t kMaxDocumentDepth = 1000;

bool is_json_number_text(std::string_view text) {
  Result<json::Value> parsed = json::parse_json_text(text, 1);
  return parsed && parsed->is_number() && parsed->number_text() == text;
}

// What a container's snapshot is: its elements (a tuple), its members as a list of (key, value)
// pairs, or its members as a dict of their own (the copy of a plain dict, which nothing else can
// reach, read in order by position).
enum class Snapshot : std::uint8_t { elements, member_pairs, member_dict };

// A container being converted: the snapshot of its elements or members, taken when it was
// opened, and what has been converted so far.
struct OpenContainer {
  OpenContainer(Ref snapshot, Snapshot of)
      : source(std::move(snapshot)), kind(of), members(of != Snapshot::elements) {}

  Ref source;
  Snapshot kind;
  bool members;
  Py_ssize_t next = 0;
  Py_ssize_t position = 0;  // of a dict snapshot: where PyDict_Next goes on
  json::Array items;
  json::Object converted_members;
  std::string key;  // of the member whose value is being converted

  Py_ssize_t size() const {
    switch (kind) {
      case Snapshot::elements:
        return PyTuple_GET_SIZE(source.get());
      case Snapshot::member_pairs:
        return PyList_GET_SIZE(source.get());
      case Snapshot::member_dict:
        break;
    }
    return PyDict_GET_SIZE(source.get());
  }

  void add(json::Value value) {
    if (members) {
      converted_members.emplace_back(std::move(key), std::move(value));
    } else {
      items.push_back(std::move(value));
    }
    ++next;
  }

  json::Value finish() {
    if (members) return json::Value::object(std::move(converted_members));
    return json::Value::array(std::move(items));
  }
};

// One Python value: either converted at once (a scalar, a marked number) or a container to open,
// as the snapshot of its elements or members (made into its open container in place).
struct Step {
  json::Value value;
  Ref snapshot;  // null: `value` is the conversion
  Snapshot kind = Snapshot::elements;
};

class Converter {
 public:
  PyResult<json::Value> convert(PyObject* root) {
    VT_PY_TRY(Step first, step(root));
    if (!first.snapshot) return std::move(first.value);
    VT_PY_CHECK(open(std::move(first.snapshot), first.kind));
    while (true) {
      OpenContainer& top = open_.back();
      if (top.next == top.size()) {
        json::Value done = top.finish();
        open_.pop_back();
        if (open_.empty()) return done;
        open_.back().add(std::move(done));
        continue;
      }
      PyObject* child = nullptr;
      if (top.members) {
        VT_PY_TRY(child, member_value(top));
      } else {
        child = PyTuple_GET_ITEM(top.source.get(), top.next);
      }
      VT_PY_TRY(Step next, step(child));
      if (next.snapshot) {
        // `top` may move with the others as this one is added: it is not used after.
        VT_PY_CHECK(open(std::move(next.snapshot), next.kind));
      } else {
        top.add(std::move(next.value));
      }
    }
  }

 private:
  PyResult<void> open(Ref snapshot, Snapshot kind) {
    if (open_.size() >= kMaxDocumentDepth) {
      return PyError(PyExc_RecursionError, "maximum recursion depth exceeded while converting a document");
    }
    open_.emplace_back(std::move(snapshot), kind);
    return {};
  }

  // The value of the next member; its key (which must be a str) is kept for `add`.
  static PyResult<PyObject*> member_value(OpenContainer& container) {
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    if (container.kind == Snapshot::member_dict) {
      // The copy holds every key and value, and nothing changes it.
      if (PyDict_Next(container.source.get(), &container.position, &key, &value) == 0) {
        return PyError(PyExc_RuntimeError, "dictionary changed size during conversion");
      }
    } else {
      PyObject* pair = PyList_GET_ITEM(container.source.get(), container.next);
      if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) return downcast_error(pair, "tuple");
      key = PyTuple_GET_ITEM(pair, 0);
      value = PyTuple_GET_ITEM(pair, 1);
    }
    if (!PyUnicode_Check(key)) return downcast_error(key, "str");
    VT_PY_TRY(std::string_view name, utf8_view(key));
    container.key = std::string(name);
    return value;
  }

  PyResult<Step> step(PyObject* object) {
    if (object == Py_None) return Step{};
    if (PyBool_Check(object)) return done(json::Value::boolean(object == Py_True));
    if (PyLong_Check(object)) {
      VT_PY_TRY(json::Value number, integer(object));
      return done(std::move(number));
    }
    if (PyList_Check(object))
      return elements(owned(PySequence_Tuple(object)));  // a copy: the list may change meanwhile
    if (PyTuple_Check(object)) return elements(Ref::borrow(object));
    if (PyDict_Check(object)) return dict(object);
    if (PyUnicode_Check(object)) {
      VT_PY_TRY(std::string_view text, utf8_view(object));
      return done(json::Value::string(std::string(text)));
    }
    if (PyBytes_Check(object))
      return PyError(PyExc_Exception, "invalid type: byte array, expected any valid JSON value");
    if (PyByteArray_Check(object)) return unsupported(object);
    if (PyFloat_Check(object)) return done(json::Value::number_from_double(PyFloat_AS_DOUBLE(object)));
    if (PyAnySet_Check(object)) return elements(owned(PySequence_Tuple(object)));
    return abstract(object);
  }

  static Step done(json::Value value) { return Step{std::move(value), Ref(), Snapshot::elements}; }

  static PyResult<Step> elements(PyResult<Ref> tuple) {
    VT_PY_TRY(Ref items, std::move(tuple));
    return Step{json::Value(), std::move(items), Snapshot::elements};
  }

  // `items` is a new list of (key, value) pairs that nothing else holds.
  static PyResult<Step> members(Ref items) {
    if (!PyList_Check(items.get())) return downcast_error(items.get(), "list");
    return Step{json::Value(), std::move(items), Snapshot::member_pairs};
  }

  static PyResult<json::Value> integer(PyObject* object) {
    VT_PY_TRY(IndexValue index, index_value(object));
    if (index.overflow == 0) return json::Value::number(static_cast<std::int64_t>(index.value));
    object = index.integer;
    const int overflow = index.overflow;
    // Rare: beyond 64 bits. Accepted from -2^127 up to 2^128 - 1 (i128 and u128 together).
    VT_PY_TRY(Ref bits, owned(PyObject_CallMethod(object, "bit_length", nullptr)));
    long long bit_count = PyLong_AsLongLong(bits.get());
    if (bit_count == -1 && PyErr_Occurred()) return PyError::fetch();
    bool fits = overflow > 0 ? bit_count <= 128 : bit_count <= 127;
    if (!fits && overflow < 0 && bit_count == 128) {
      // -2^127 has 128 bits and still fits.
      VT_PY_TRY(Ref minimum,
                owned(PyLong_FromString("-170141183460469231731687303715884105728", nullptr, 10)));
      int equal = PyObject_RichCompareBool(object, minimum.get(), Py_EQ);
      if (equal < 0) return PyError::fetch();
      fits = equal != 0;
    }
    if (!fits) return overflow_error("Python int larger than 128 bits");
    VT_PY_TRY(Ref text, owned(PyObject_Str(object)));
    VT_PY_TRY(std::string_view digits, utf8_view(text.get()));
    return json::Value::number(std::string(digits));
  }

  static PyResult<Step> dict(PyObject* object) {
    // The members are read from a copy: the dict may change (another thread, or code run by a
    // conversion) while they are converted. A plain dict is copied as a dict (no pair is built
    // per member); a subclass's members are copied as its items list, as the copy of a dict
    // whose iteration a subclass may change would run the subclass's code.
    if (PyDict_CheckExact(object)) {
      VT_PY_TRY(Ref copy, owned(PyDict_Copy(object)));
      Py_ssize_t position = 0;
      PyObject* key = nullptr;
      PyObject* value = nullptr;
      if (PyDict_Next(copy.get(), &position, &key, &value) != 0 && PyUnicode_Check(key) &&
          PyUnicode_CompareWithASCIIString(key, kNumberMarker.data()) == 0) {
        VT_PY_TRY(json::Value number, marked_number(PyDict_GET_SIZE(copy.get()), value));
        return done(std::move(number));
      }
      return Step{json::Value(), std::move(copy), Snapshot::member_dict};
    }
    VT_PY_TRY(Ref items, owned(PyDict_Items(object)));
    if (PyList_GET_SIZE(items.get()) > 0) {
      PyObject* first = PyList_GET_ITEM(items.get(), 0);
      PyObject* key = PyTuple_GET_ITEM(first, 0);
      if (PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, kNumberMarker.data()) == 0) {
        VT_PY_TRY(json::Value number,
                  marked_number(PyList_GET_SIZE(items.get()), PyTuple_GET_ITEM(first, 1)));
        return done(std::move(number));
      }
    }
    return members(std::move(items));
  }

  // A dict of `count` members whose first key is the number marker, and that key's value.
  static PyResult<json::Value> marked_number(Py_ssize_t count, PyObject* value) {
    if (count != 1) {
      return value_error("a number marker dict must have exactly one member, the key '" +
                         std::string(kNumberMarker) + "'");
    }
    if (!PyUnicode_Check(value)) return downcast_error(value, "str");
    VT_PY_TRY(std::string_view text, utf8_view(value));
    if (!is_json_number_text(text))
      return value_error("invalid JSON number text: '" + std::string(text) + "'");
    return json::Value::number(std::string(text));
  }

  static PyResult<Step> mapping(PyObject* object) {
    VT_PY_TRY(Ref items, owned(PyMapping_Items(object)));
    if (PyDict_CheckExact(object)) return members(std::move(items));  // a new list of the dict's items
    // Any other mapping's `items()` result may be a list the mapping keeps, which the Python code
    // run by converting the members may change or empty: the members are read from a copy.
    VT_PY_TRY(Ref copy, owned(PySequence_List(items.get())));
    return members(std::move(copy));
  }

  // Abstract sequences and mappings of collections.abc, then dataclass instances. The module is
  // imported at call time, and only when a document holds such an object.
  PyResult<Step> abstract(PyObject* object) {
    VT_PY_CHECK(import_abstract_classes());
    int is_sequence = PyObject_IsInstance(object, sequence_class_.get());
    if (is_sequence < 0) return PyError::fetch();
    if (is_sequence) return elements(owned(PySequence_Tuple(object)));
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
  static PyResult<Step> dataclass(PyObject* object, PyObject* fields) {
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
    return members(std::move(items));
  }

  PyResult<void> import_abstract_classes() {
    if (sequence_class_) return {};
    VT_PY_TRY(Ref module, owned(PyImport_ImportModule("collections.abc")));
    VT_PY_TRY(Ref sequence, owned(PyObject_GetAttrString(module.get(), "Sequence")));
    VT_PY_TRY(Ref mapping, owned(PyObject_GetAttrString(module.get(), "Mapping")));
    sequence_class_ = std::move(sequence);
    mapping_class_ = std::move(mapping);
    return {};
  }

  static PyError unsupported(PyObject* object) { return type_error("unsupported type " + type_name(object)); }

  std::vector<OpenContainer> open_;
  Ref sequence_class_;
  Ref mapping_class_;
};

}  // namespace

PyResult<json::Value> document_from_python(PyObject* object) { return Converter().convert(object); }

}  // namespace vt::python
