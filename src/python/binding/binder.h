// Binding of call arguments to a method's signature, with the interpreter-style TypeError texts
// ("... missing 1 required keyword argument: 'width'"), and the conversion of each bound
// argument that re-raises a TypeError as "argument '{}': {}".
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

#include "python/binding/error.h"
#include "python/binding/py.h"
#include "python/binding/ref.h"
#include "python/binding/surface.h"

namespace vt::python {

// The entry whose arguments are bound: its parameters (positional-or-keyword first, keyword-only
// after) come from the class table, the callable's name in error texts from both.
struct Signature {
  const ClassSurface& surface;
  const Entry& entry;
};

// Wraps a TypeError of converting argument `name` as TypeError "argument '{name}': {message}"
// with the original exception as its cause; other errors pass unchanged.
PyError argument_error(std::string_view name, PyError error);

class BoundArgs {
 public:
  static constexpr std::size_t max_params = 8;

  // The argument given for parameter i (borrowed), nullptr when it was not given.
  PyObject* operator[](std::size_t i) const { return values_[i]; }
  bool given(std::size_t i) const { return values_[i] != nullptr; }
  // The argument given for parameter i (borrowed), nullptr when it was not given or is None.
  PyObject* present(std::size_t i) const { return values_[i] == Py_None ? nullptr : values_[i]; }

  // Converts argument i (possibly nullptr, when not given) with `convert`, which returns a
  // PyResult; a TypeError it reports is re-raised naming the parameter.
  template <typename Convert>
  auto convert(std::size_t i, Convert&& convert) const -> std::invoke_result_t<Convert, PyObject*> {
    auto result = std::forward<Convert>(convert)(values_[i]);
    if (!result) return argument_error(params_[i].name, std::move(result).error());
    return result;
  }

  // A flag argument (bool); when not given, the default its table row states ("True", "False").
  PyResult<bool> flag(std::size_t i) const;
  // A text argument (str); when not given, the default its table row states, a quoted literal
  // whose quotes are dropped. The view lives as long as the argument or the table.
  PyResult<std::string_view> text(std::size_t i) const;

 private:
  friend class Binder;
  explicit BoundArgs(std::span<const Param> params) : params_(params) {}

  std::span<const Param> params_;
  std::array<PyObject*, max_params> values_{};
  Ref keep_alive_;  // the copied keyword items of a call made with a tuple and a dict
};

// The interpreter's vectorcall form (METH_FASTCALL | METH_KEYWORDS).
PyResult<BoundArgs> bind_fastcall(Signature signature, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames);
// The tuple-and-dict form of tp_new and tp_call; `kwargs` may be nullptr.
PyResult<BoundArgs> bind_tuple_dict(Signature signature, PyObject* args, PyObject* kwargs);

}  // namespace vt::python
