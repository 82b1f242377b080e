// Setting one member of a Python dict from C++ values, for the dicts the transport hands out.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "python/binding/error.h"
#include "python/binding/py.h"

namespace vt::python {

PyResult<void> set_item_none(PyObject* dict, const char* key);
PyResult<void> set_item_str(PyObject* dict, const char* key, std::string_view value);
PyResult<void> set_item_optional_str(PyObject* dict, const char* key,
                                     const std::optional<std::string>& value);

// A new str from UTF-8 text (invalid sequences replaced, so text from anywhere is safe).
PyResult<Ref> new_str(std::string_view text);

}  // namespace vt::python
