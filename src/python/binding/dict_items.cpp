/*
 * Builds Python strs from UTF-8 text and stores them, None, or an optional string as one key of a
 * dict, passing back any failure.
 */
#include "python/binding/dict_items.h"

namespace vt::python {

PyResult<Ref> new_str(std::string_view text) {
  // The "replace" handler turns invalid UTF-8 into replacement characters instead of failing.
  return owned(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

PyResult<void> set_item_none(PyObject* dict, const char* key) {
  return status(PyDict_SetItemString(dict, key, Py_None));
}

PyResult<void> set_item_str(PyObject* dict, const char* key, std::string_view value) {
  VT_PY_TRY(Ref text, new_str(value));
  return status(PyDict_SetItemString(dict, key, text.get()));
}

PyResult<void> set_item_optional_str(PyObject* dict, const char* key,
                                     const std::optional<std::string>& value) {
  // An empty optional is stored as None, so the key is always set.
  if (!value) return set_item_none(dict, key);
  return set_item_str(dict, key, *value);
}

}  // namespace vt::python
