// The argument kinds: how a bound argument becomes a C++ value. Each takes the argument as bound
// (nullptr when it was not given) and is used through BoundArgs::convert, which names the
// argument in a TypeError. A kind used for a required argument never sees nullptr.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding/error.h"
#include "python/binding/py.h"
#include "python/binding/ref.h"

namespace vt::python {

// text (str): a str or str subclass (borrowed), not yet read.
PyResult<PyObject*> str_argument(PyObject* value);
// text (str) read as UTF-8; the view lives as long as the argument.
PyResult<std::string_view> text_argument(PyObject* value);
// optional text: None or not given means absent.
PyResult<std::optional<std::string_view>> optional_text_argument(PyObject* value);
// flag (bool): True, False or a numpy bool scalar; ints are refused.
PyResult<bool> flag_argument(PyObject* value);
// Whether flag_argument accepts the object (True, False, a numpy bool scalar).
bool is_flag(PyObject* value);
// optional flag: None or not given means absent.
PyResult<std::optional<bool>> optional_flag_argument(PyObject* value);
// optional float: None or not given means absent; anything the interpreter turns into a double.
PyResult<std::optional<double>> optional_float_argument(PyObject* value);
// unsigned size: an int (or an object with __index__) in 0..2^64-1.
PyResult<std::uint64_t> size_argument(PyObject* value);
// list of text: a sequence of str, not a str itself; None or not given means absent.
PyResult<std::optional<std::vector<std::string>>> text_list_argument(PyObject* value);
// dictionary: a dict or dict subclass (borrowed); other mappings are refused.
PyResult<PyObject*> dict_argument(PyObject* value);

// An int, or what an object's __index__ gives, read as a long long.
struct IndexValue {
  Ref held;           // the int __index__ gave; empty when the object is an int itself
  PyObject* integer;  // the int read: the object itself, or the one held
  long long value;    // meaningful only when overflow is 0
  int overflow;       // 0 when the int fits; 1 above the range, -1 below it
};
PyResult<IndexValue> index_value(PyObject* object);

}  // namespace vt::python
