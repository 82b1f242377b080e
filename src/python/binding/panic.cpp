#include "python/binding/panic.h"

#include <atomic>

namespace vt::python {

PyObject* panic_exception_type() {
  static std::atomic<PyObject*> cell{nullptr};
  if (PyObject* type = cell.load(std::memory_order_acquire)) return type;
  // Built outside any lock: creating a class may run Python code, and on the free-threaded
  // interpreter a lock held across that could deadlock against a stop-the-world pause.
  PyObject* built =
      PyErr_NewExceptionWithDoc("veldmark_tessaly.PanicException",
                                "Raised when an internal invariant of veldmark_tessaly is broken.\n\n"
                                "Derives from BaseException, so `except Exception` does not catch it.",
                                PyExc_BaseException, nullptr);
  if (built == nullptr) return nullptr;
  PyObject* expected = nullptr;
  if (cell.compare_exchange_strong(expected, built, std::memory_order_acq_rel, std::memory_order_acquire))
    return built;
  Py_DECREF(built);  // another thread published first
  return expected;
}

void raise_panic(std::string_view message) {
  PyObject* type = panic_exception_type();
  if (type == nullptr) Py_FatalError("uncaught panic at ffi boundary");
  PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
  if (text == nullptr) Py_FatalError("uncaught panic at ffi boundary");
  PyErr_SetObject(type, text);
  Py_DECREF(text);
}

}  // namespace vt::python
