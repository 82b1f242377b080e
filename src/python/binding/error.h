// Python errors as values: what every operation of this folder returns instead of raising, so
// that a failure travels through C++ code with the references it holds released on the way.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "python/binding/py.h"
#include "python/binding/ref.h"
#include "util/result.h"

namespace vt::python {

class PyError {
 public:
  // An exception of `type` (an interpreter exception class, or a class that lives as long as
  // the process) with the message; the exception object is made only when needed.
  PyError(PyObject* type, std::string message) : type_(type), message_(std::move(message)) {}
  // The exception the interpreter has raised, taken out of the thread state.
  static PyError fetch();
  // An exception object made by this layer and not raised yet (must not be empty).
  static PyError from_exception(Ref exception) { return PyError(std::move(exception), false); }

  // True when the exception is an instance of `type` (or `type` is one of its base classes).
  bool matches(PyObject* type) const;
  // True for an ordinary Exception, the only kind of failure this module ever passes over: a
  // KeyboardInterrupt, SystemExit or any other BaseException always goes on to the caller.
  bool is_ordinary() const { return matches(PyExc_Exception); }
  // The exception object, created and normalised if it was still lazy.
  Ref into_exception() &&;
  // Raises it in the calling thread. One made here is raised as Python's `raise` would, chained
  // (as its __context__) to the exception the caller is handling; a fetched one goes back as it
  // was, keeping the context it got when it was first raised.
  void restore() &&;

 private:
  PyError(Ref exception, bool raised) : exception_(std::move(exception)), raised_(raised) {}

  PyObject* type_ = nullptr;
  std::string message_;
  Ref exception_;        // set when the exception object exists already
  bool raised_ = false;  // taken out of the thread state by fetch()
};

PyError type_error(std::string message);
PyError value_error(std::string message);
PyError runtime_error(std::string message);
PyError overflow_error(std::string message);

// A Python operation's result: a value (or, for PyResult<void>, nothing) or the PyError.
template <typename T>
using PyResult = vt::Result<T, PyError>;

// A new reference returned by an API call, or the error it raised.
inline PyResult<Ref> owned(PyObject* new_reference) {
  if (new_reference == nullptr) return PyError::fetch();
  return Ref::steal(new_reference);
}

// The status of an API call that returns -1 on error.
inline PyResult<void> status(int code) {
  if (code < 0) return PyError::fetch();
  return {};
}

// The bare class name of an object's type (its __qualname__), for messages.
std::string type_name(PyObject* object);
// TypeError "'{}' object is not an instance of '{}'" ("'None' is not an instance of '{}'" for
// None): the failed conversion of an object to a class or to a Python type.
PyError downcast_error(PyObject* object, std::string_view expected);

// The text of a str as UTF-8; a str holding lone surrogates fails with UnicodeEncodeError. The
// view lives as long as the str object.
PyResult<std::string_view> utf8_view(PyObject* text);
// The text of a str of ASCII characters only, which is its own UTF-8 form, read in place without
// asking the interpreter; nullopt for any other object.
inline std::optional<std::string_view> ascii_str_text(PyObject* text) {
  if (!PyUnicode_Check(text) || !PyUnicode_IS_COMPACT_ASCII(text)) return std::nullopt;
  return std::string_view(static_cast<const char*>(PyUnicode_DATA(text)),
                          static_cast<std::size_t>(PyUnicode_GET_LENGTH(text)));
}
// The text of a str as UTF-8, lossily: lone surrogates are encoded as they stand and every
// resulting invalid byte replaced by U+FFFD (so one surrogate gives three).
std::string lossy_utf8(PyObject* text);
// str() of an exception as text for an error message, "<exception str() failed>" where str()
// fails with an ordinary exception. Wording runs the exception's own __str__ and the signal
// handlers: an interrupt (or another failure that is not ordinary) raised there wins.
PyResult<std::string> exception_text(PyObject* exception);

}  // namespace vt::python

#define VT_PY_CONCAT_INNER(a, b) a##b
#define VT_PY_CONCAT(a, b) VT_PY_CONCAT_INNER(a, b)

// `VT_PY_TRY(auto x, f());` declares x from a successful PyResult, or returns its error.
#define VT_PY_TRY(declaration, expression)                           \
  auto VT_PY_CONCAT(vt_py_result_, __LINE__) = (expression);         \
  if (!VT_PY_CONCAT(vt_py_result_, __LINE__))                        \
    return std::move(VT_PY_CONCAT(vt_py_result_, __LINE__)).error(); \
  declaration = std::move(VT_PY_CONCAT(vt_py_result_, __LINE__)).value()

// `VT_PY_CHECK(f());` returns the error of a failed PyResult<void> (or any PyResult).
#define VT_PY_CHECK(expression)                                \
  do {                                                         \
    auto vt_py_status = (expression);                          \
    if (!vt_py_status) return std::move(vt_py_status).error(); \
  } while (false)
