// Belongs to the document unit (document.h): the JSON value model into Python objects.
#include <utility>

#include "python/dict_items.h"
#include "python/document.h"

namespace vt::python {

namespace {

// The stored document is at most as deep as a converted one (or the readers' limits), so the
// interpreter's limit is only a second guard here.
class RecursionLevel {
 public:
  static PyResult<RecursionLevel> enter() {
    if (Py_EnterRecursiveCall(" while converting the stored document") != 0) return PyError::fetch();
    return RecursionLevel();
  }
  RecursionLevel(RecursionLevel&& other) noexcept : active_(std::exchange(other.active_, false)) {}
  RecursionLevel(const RecursionLevel&) = delete;
  RecursionLevel& operator=(const RecursionLevel&) = delete;
  RecursionLevel& operator=(RecursionLevel&&) = delete;
  ~RecursionLevel() {
    if (active_) Py_LeaveRecursiveCall();
  }

 private:
  RecursionLevel() = default;
  bool active_ = true;
};

PyResult<Ref> number(const json::Value& value) {
  VT_PY_TRY(Ref dict, owned(PyDict_New()));
  VT_PY_CHECK(set_item_str(dict.get(), kNumberMarker.data(), value.number_text()));
  return dict;
}

PyResult<Ref> array(const json::Value& value) {
  VT_PY_TRY(RecursionLevel level, RecursionLevel::enter());
  const json::Array& items = value.as_array();
  VT_PY_TRY(Ref list, owned(PyList_New(static_cast<Py_ssize_t>(items.size()))));
  for (std::size_t i = 0; i < items.size(); ++i) {
    VT_PY_TRY(Ref item, document_to_python(items[i]));
    // The list is new and not yet shared: filling its slots directly is safe.
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

PyResult<Ref> object(const json::Value& value) {
  VT_PY_TRY(RecursionLevel level, RecursionLevel::enter());
  VT_PY_TRY(Ref dict, owned(PyDict_New()));
  for (const json::Member& member : value.as_object()) {
    VT_PY_TRY(Ref key, new_str(member.first));
    VT_PY_TRY(Ref item, document_to_python(member.second));
    VT_PY_CHECK(status(PyDict_SetItem(dict.get(), key.get(), item.get())));
  }
  return dict;
}

}  // namespace

PyResult<Ref> document_to_python(const json::Value& value) {
  switch (value.type()) {
    case json::Type::null:
      return Ref::borrow(Py_None);
    case json::Type::boolean:
      return Ref::borrow(value.as_bool() ? Py_True : Py_False);
    case json::Type::number:
      return number(value);
    case json::Type::string:
      return new_str(value.as_string());
    case json::Type::array:
      return array(value);
    case json::Type::object:
      return object(value);
  }
  return Ref::borrow(Py_None);
}

}  // namespace vt::python
