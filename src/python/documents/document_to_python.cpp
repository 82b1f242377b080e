// Belongs to the document unit (document.h): the JSON value model into Python objects.
#include <utility>
#include <vector>

#include "python/binding/dict_items.h"
#include "python/documents/document.h"

namespace vt::python {

namespace {

PyResult<Ref> number(const json::Value& value) {
  VT_PY_TRY(Ref dict, owned(PyDict_New()));
  VT_PY_CHECK(set_item_str(dict.get(), kNumberMarker.data(), value.number_text()));
  return dict;
}

PyResult<Ref> scalar(const json::Value& value) {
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
    case json::Type::object:
      break;
  }
  return Ref::borrow(Py_None);
}

bool is_container(const json::Value& value) { return value.is_array() || value.is_object(); }

// A list or dict being filled from its value; `next` counts the elements or members done.
struct OpenContainer {
  const json::Value* value;
  Ref target;
  std::size_t next = 0;

  static PyResult<OpenContainer> open(const json::Value& value) {
    if (value.is_array()) {
      VT_PY_TRY(Ref list, owned(PyList_New(static_cast<Py_ssize_t>(value.as_array().size()))));
      return OpenContainer{&value, std::move(list)};
    }
    VT_PY_TRY(Ref dict, owned(PyDict_New()));
    return OpenContainer{&value, std::move(dict)};
  }

  bool finished() const { return next == value->size(); }

  const json::Value& child() const {
    return value->is_array() ? value->as_array()[next] : value->as_object()[next].second;
  }

  PyResult<void> add(Ref item) {
    if (value->is_array()) {
      // The list is new and not yet shared: filling its slots directly is safe.
      PyList_SET_ITEM(target.get(), static_cast<Py_ssize_t>(next), item.release());
    } else {
      VT_PY_TRY(Ref key, new_str(value->as_object()[next].first));
      VT_PY_CHECK(status(PyDict_SetItem(target.get(), key.get(), item.get())));
    }
    ++next;
    return {};
  }
};

}  // namespace

// The walk keeps its own stack of open containers, so a deep document needs no deep C stack.
PyResult<Ref> document_to_python(const json::Value& value) {
  if (!is_container(value)) return scalar(value);
  std::vector<OpenContainer> open;
  VT_PY_TRY(OpenContainer root, OpenContainer::open(value));
  open.push_back(std::move(root));
  while (true) {
    OpenContainer& top = open.back();
    if (top.finished()) {
      Ref done = std::move(top.target);
      open.pop_back();
      if (open.empty()) return done;
      VT_PY_CHECK(open.back().add(std::move(done)));
      continue;
    }
    const json::Value& child = top.child();
    if (is_container(child)) {
      VT_PY_TRY(OpenContainer inner, OpenContainer::open(child));
      open.push_back(std::move(inner));
    } else {
      VT_PY_TRY(Ref item, scalar(child));
      VT_PY_CHECK(top.add(std::move(item)));
    }
  }
}

}  // namespace vt::python
