/*
 * Binds the arguments of a Python call, given in vectorcall form or as a tuple and dict, to the
 * parameter list of a Signature, storing borrowed object pointers in BoundArgs slots by position
 * or by name. bind_fastcall first tries positional_only, which binds without the checks that only
 * an error needs. Otherwise a Binder takes the positional arguments, then the keywords, and finish
 * reports missing required ones, with TypeError messages worded like the interpreter's. BoundArgs
 * then converts a bound value on request or falls back to the parameter's default text.
 */
#include "python/binding/binder.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "python/binding/convert.h"
#include "util/invariant.h"

namespace vt::python {

// Only a TypeError is rewrapped, with its text prefixed by `argument 'name': `. The original
// becomes the new exception's cause, and release() hands over the reference that
// PyException_SetCause takes. Any other error passes through unchanged.
PyError argument_error(std::string_view name, PyError error) {
  if (!error.matches(PyExc_TypeError)) return error;
  Ref cause = std::move(error).into_exception();
  std::string message = "argument '";
  message += name;
  message += "': ";
  VT_PY_TRY(std::string text, exception_text(cause.get()));
  message += text;
  Ref wrapped = PyError(PyExc_TypeError, std::move(message)).into_exception();
  if (PyExceptionInstance_Check(wrapped.get()) && PyExceptionInstance_Check(cause.get())) {
    PyException_SetCause(wrapped.get(), cause.release());
  }
  return PyError::from_exception(std::move(wrapped));
}

PyResult<bool> BoundArgs::flag(std::size_t i) const {
  if (values_[i] != nullptr) return convert(i, flag_argument);
  const std::string_view fallback = params_[i].default_text;
  // An absent flag reads its default text, which must be exactly True or False; for example,
  // `False` gives false.
  if (fallback != "True" && fallback != "False")
    invariant_failed("a flag parameter without a True or False default");
  return fallback == "True";
}

PyResult<std::string_view> BoundArgs::text(std::size_t i) const {
  if (values_[i] != nullptr) return convert(i, text_argument);
  const std::string_view fallback = params_[i].default_text;
  // An absent text argument gives its default without the surrounding quotes, as a view into
  // default_text with no unescaping; for example, `"utf-8"` gives utf-8.
  if (fallback.size() < 2 || fallback.front() != '"' || fallback.back() != '"') {
    invariant_failed("a text parameter without a quoted default");
  }
  return fallback.substr(1, fallback.size() - 2);
}

// Binds one call step by step; the positional counts taken in the constructor serve only the error
// messages.
class Binder {
 public:
  // takes_no_arguments_ reads params_, which is initialized first because it is declared earlier;
  // reordering the members would break that.
  explicit Binder(Signature signature)
      : signature_(signature),
        params_(signature.entry.params),
        // A method without parameters answers surplus arguments as the interpreter does for those.
        takes_no_arguments_(signature.entry.kind == EntryKind::method && params_.empty()),
        bound_(params_) {
    if (params_.size() > BoundArgs::max_params) invariant_failed("too many parameters in a signature");
    for (const Param& param : params_) {
      if (!param.keyword_only) {
        ++max_positional_;
        if (param.required()) ++required_positional_;
      }
    }
  }

  bool takes_no_arguments() const { return takes_no_arguments_; }

  // Arguments fill the first `count` slots in parameter order. With one required and one optional
  // positional parameter, three arguments give `takes from 1 to 2 positional arguments but 3 were
  // given`.
  PyResult<void> positional(PyObject* const* args, std::size_t count) {
    if (takes_no_arguments_ && count > 0) {
      return type_error(display_name() + " takes no arguments (" + std::to_string(count) + " given)");
    }
    if (count > max_positional_) return too_many_positional(count);
    for (std::size_t i = 0; i < count; ++i) bound_.values_[i] = args[i];
    return {};
  }

  PyResult<void> keyword(PyObject* name, PyObject* value) {
    if (takes_no_arguments_) {
      return type_error(display_name() + " takes no keyword arguments");
    }
    std::size_t index = find(name);
    // An unknown name is dropped without error when the entry accepts extra keywords.
    if (index == npos) {
      if (signature_.entry.extra_keywords) return {};
      return type_error(display_name() + " got an unexpected keyword argument '" + lossy_utf8(name) + "'");
    }
    // If a slot was already filled, by position or by an earlier keyword, a second value for it is
    // an error.
    if (bound_.values_[index] != nullptr) {
      return type_error(display_name() + " got multiple values for argument '" +
                        std::string(params_[index].name) + "'");
    }
    bound_.values_[index] = value;
    return {};
  }

  PyResult<BoundArgs> finish() && {
    // Missing positional arguments are reported first, so a call that lacks both kinds reports
    // only those.
    VT_PY_CHECK(missing(false));
    VT_PY_CHECK(missing(true));
    return std::move(bound_);
  }

  void keep_alive(Ref items) { bound_.keep_alive_ = std::move(items); }

  // The common call: positional arguments alone, each for a parameter that takes one, and every
  // required parameter among them. Bound without the checks that only an error needs; anything
  // else is left to the full binding (nothing).
  static std::optional<BoundArgs> positional_only(std::span<const Param> params, PyObject* const* args,
                                                  std::size_t count) {
    // Each given argument must land on a parameter that is not keyword-only, and each absent one
    // must be optional. With parameters a (required), b (optional) and keyword-only c, one
    // argument binds here, while three fall through because c takes only a keyword.
    if (count > params.size() || params.size() > BoundArgs::max_params) return std::nullopt;
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (i < count ? params[i].keyword_only : params[i].required()) return std::nullopt;
    }
    std::optional<BoundArgs> bound(BoundArgs{params});
    for (std::size_t i = 0; i < count; ++i) bound->values_[i] = args[i];
    return bound;
  }

 private:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  std::string display_name() const { return python::display_name(signature_.surface, signature_.entry); }

  std::size_t find(PyObject* name) const {
    Py_ssize_t size = 0;
    // Names are compared as UTF-8 text, one parameter after another.
    const char* data = PyUnicode_AsUTF8AndSize(name, &size);
    if (data == nullptr) {
      PyErr_Clear();  // lone surrogates: cannot equal any parameter name
      return npos;
    }
    std::string_view text(data, static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < params_.size(); ++i) {
      if (text == params_[i].name) return i;
    }
    return npos;
  }

  PyError too_many_positional(std::size_t given) const {
    std::string message = display_name();
    if (required_positional_ != max_positional_) {
      message +=
          " takes from " + std::to_string(required_positional_) + " to " + std::to_string(max_positional_);
    } else {
      message += " takes " + std::to_string(max_positional_);
    }
    message +=
        " positional arguments but " + std::to_string(given) + (given == 1 ? " was" : " were") + " given";
    return type_error(std::move(message));
  }

  PyResult<void> missing(bool keyword_only) const {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < params_.size(); ++i) {
      const Param& param = params_[i];
      if (param.keyword_only == keyword_only && param.required() && bound_.values_[i] == nullptr) {
        names.push_back(param.name);
      }
    }
    if (names.empty()) return {};
    std::string message = display_name();
    message += " missing " + std::to_string(names.size()) + " required " +
               (keyword_only ? "keyword" : "positional") +
               (names.size() == 1 ? " argument: " : " arguments: ");
    // Names are joined the way the interpreter joins them: `'a' and 'b'` for two, and `'a', 'b',
    // and 'c'` for three.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i > 0) {
        if (names.size() == 2) {
          message += " and ";
        } else if (i + 1 == names.size()) {
          message += ", and ";
        } else {
          message += ", ";
        }
      }
      message += '\'';
      message += names[i];
      message += '\'';
    }
    return type_error(std::move(message));
  }

  Signature signature_;
  std::span<const Param> params_;
  bool takes_no_arguments_;
  BoundArgs bound_;
  std::size_t max_positional_ = 0;
  std::size_t required_positional_ = 0;
};

PyResult<BoundArgs> bind_fastcall(Signature signature, PyObject* const* args, Py_ssize_t nargs,
                                  PyObject* kwnames) {
  // PyVectorcall_NARGS removes the offset flag bit from nargs.
  std::size_t positional = static_cast<std::size_t>(PyVectorcall_NARGS(nargs));
  if (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0) {
    if (std::optional<BoundArgs> bound = Binder::positional_only(signature.entry.params, args, positional)) {
      return std::move(*bound);
    }
  }
  Binder binder(signature);
  // A method without parameters that receives keywords reports its keyword error before the
  // positional count is checked.
  if (binder.takes_no_arguments() && kwnames != nullptr && PyTuple_GET_SIZE(kwnames) > 0) {
    VT_PY_CHECK(binder.keyword(PyTuple_GET_ITEM(kwnames, 0), args[positional]));
  }
  VT_PY_CHECK(binder.positional(args, positional));
  if (kwnames != nullptr) {
    // The names tuple is immutable and the values follow the positional ones in `args`.
    Py_ssize_t count = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t i = 0; i < count; ++i) {
      VT_PY_CHECK(
          binder.keyword(PyTuple_GET_ITEM(kwnames, i), args[positional + static_cast<std::size_t>(i)]));
    }
  }
  return std::move(binder).finish();
}

PyResult<BoundArgs> bind_tuple_dict(Signature signature, PyObject* args, PyObject* kwargs) {
  Binder binder(signature);
  // args may be null, which means there are no positional arguments.
  Py_ssize_t positional = args != nullptr ? PyTuple_GET_SIZE(args) : 0;
  if (positional > 0) {
    VT_PY_CHECK(binder.positional(&PyTuple_GET_ITEM(args, 0), static_cast<std::size_t>(positional)));
  }
  if (kwargs != nullptr) {
    // A copied items list, not the dict itself: its entries stay alive (and the bound values
    // with them) whatever happens to the dict meanwhile.
    VT_PY_TRY(Ref items, owned(PyDict_Items(kwargs)));
    Py_ssize_t count = PyList_GET_SIZE(items.get());
    for (Py_ssize_t i = 0; i < count; ++i) {
      PyObject* pair = PyList_GET_ITEM(items.get(), i);
      VT_PY_CHECK(binder.keyword(PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1)));
    }
    binder.keep_alive(std::move(items));
  }
  return std::move(binder).finish();
}

}  // namespace vt::python
