#include "python/binding/error.h"

#include "util/utf8.h"

namespace vt::python {

PyError PyError::fetch() {
  PyObject* exception = compat_take_raised_exception();
  if (exception == nullptr) {
    // An API call reported failure without raising: still surface something to Python.
    return PyError(PyExc_SystemError, "error return without exception set");
  }
  return PyError(Ref::steal(exception), true);
}

bool PyError::matches(PyObject* type) const {
  if (exception_) return PyErr_GivenExceptionMatches(exception_.get(), type) != 0;
  return PyErr_GivenExceptionMatches(type_, type) != 0;
}

Ref PyError::into_exception() && {
  if (exception_) return std::move(exception_);
  Ref message =
      Ref::steal(PyUnicode_DecodeUTF8(message_.data(), static_cast<Py_ssize_t>(message_.size()), "replace"));
  Ref exception;
  if (message) exception = Ref::steal(PyObject_CallOneArg(type_, message.get()));
  if (!exception) {
    // Creating the exception failed (memory): that failure is what gets raised instead.
    exception = Ref::steal(compat_take_raised_exception());
    if (!exception) exception = Ref::borrow(PyExc_MemoryError);
  }
  return exception;
}

void PyError::restore() && {
  if (raised_) {
    compat_set_raised_exception(exception_.release());
    return;
  }
  Ref exception = std::move(*this).into_exception();
  if (PyExceptionInstance_Check(exception.get())) {
    // Raising the instance through its own type: the interpreter then chains it to the
    // exception being handled, if any, as it does for every exception raised anew.
    PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.get())), exception.get());
  } else {
    PyErr_SetNone(exception.get());
  }
}

PyError type_error(std::string message) { return PyError(PyExc_TypeError, std::move(message)); }
PyError value_error(std::string message) { return PyError(PyExc_ValueError, std::move(message)); }
PyError runtime_error(std::string message) { return PyError(PyExc_RuntimeError, std::move(message)); }
PyError overflow_error(std::string message) { return PyError(PyExc_OverflowError, std::move(message)); }

std::string type_name(PyObject* object) {
  Ref name = Ref::steal(PyType_GetQualName(Py_TYPE(object)));
  if (!name) {
    PyErr_Clear();
    return Py_TYPE(object)->tp_name;
  }
  return lossy_utf8(name.get());
}

PyError downcast_error(PyObject* object, std::string_view expected) {
  std::string message;
  if (object == Py_None) {
    message.append("'None' is not an instance of '");
  } else {
    message.push_back('\'');
    message.append(type_name(object));
    message.append("' object is not an instance of '");
  }
  message.append(expected);
  message.push_back('\'');
  return type_error(std::move(message));
}

PyResult<std::string_view> utf8_view(PyObject* text) {
  if (std::optional<std::string_view> ascii = ascii_str_text(text)) return *ascii;
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text, &size);
  if (data == nullptr) return PyError::fetch();
  return std::string_view(data, static_cast<std::size_t>(size));
}

namespace {

void append_code_point(Py_UCS4 c, std::string& out) {
  if (c >= 0xD800 && c <= 0xDFFF) {
    // A lone surrogate has no UTF-8 form: passed through it is three bytes (ED, then two
    // continuation bytes), none of which starts a valid sequence, so each is replaced.
    for (int i = 0; i < 3; ++i) out.append("\xEF\xBF\xBD");
    return;
  }
  util::append_utf8(out, static_cast<char32_t>(c));
}

}  // namespace

std::string lossy_utf8(PyObject* text) {
  Py_ssize_t size = 0;
  if (const char* data = PyUnicode_AsUTF8AndSize(text, &size))
    return std::string(data, static_cast<std::size_t>(size));
  PyErr_Clear();
  // Only lone surrogates make the encoding fail; walk the code points and replace them.
  std::string out;
  Py_ssize_t length = PyUnicode_GetLength(text);
  if (length < 0) {
    PyErr_Clear();
    return out;
  }
  out.reserve(static_cast<std::size_t>(length));
  int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  for (Py_ssize_t i = 0; i < length; ++i) append_code_point(PyUnicode_READ(kind, data, i), out);
  return out;
}

PyResult<std::string> exception_text(PyObject* exception) {
  Ref text = Ref::steal(PyObject_Str(exception));
  if (text) return lossy_utf8(text.get());
  PyError failure = PyError::fetch();
  if (!failure.is_ordinary()) return failure;
  return std::string("<exception str() failed>");
}

}  // namespace vt::python
