// The method wrappers that replace a test client's request methods, and the awaitables handed
// out on the asynchronous paths. Only AsyncResponseHookAwaitable can be created from Python.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "python/binder.h"
#include "python/entry.h"
#include "python/error.h"
#include "python/ref.h"

namespace vt::python {

// Records one response of a wrapped test-client call: (map, request object, response object,
// elapsed seconds).
using ResponseRecorder = PyResult<void> (*)(PyObject* coverage, PyObject* request, PyObject* response, float elapsed);

struct MonotonicReading {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
};

struct MethodWrapperContents {
  Ref coverage;                        // a CoverageMap object
  Ref wrapped;                         // the client's own method
  std::string_view response_attribute;  // "request", "wsgi_request" or "asgi_request" (static text)
  ResponseRecorder recorder = nullptr;
};

struct AsyncMethodCallContents {
  std::string_view response_attribute;  // static text, copied from the wrapper
  Ref coroutine;
  Ref coverage;
  ResponseRecorder recorder = nullptr;
  MonotonicReading start;
};

struct AsyncResponseHookAwaitableContents {
  std::optional<Ref> pending_result;  // present while pending, holding `result`; absent once done
  Ref coverage;
  Ref request;
  Ref response;
};

PyTypeObject* method_wrapper_type();
PyTypeObject* async_method_wrapper_type();
PyTypeObject* async_method_call_awaitable_type();
PyTypeObject* async_response_hook_awaitable_type();

struct MethodWrapperClass {
  using Contents = MethodWrapperContents;
  static constexpr const char* name = "MethodWrapper";
  static PyTypeObject* type() { return method_wrapper_type(); }
};
struct AsyncMethodWrapperClass {
  using Contents = MethodWrapperContents;
  static constexpr const char* name = "AsyncMethodWrapper";
  static PyTypeObject* type() { return async_method_wrapper_type(); }
};
struct AsyncMethodCallAwaitableClass {
  using Contents = AsyncMethodCallContents;
  static constexpr const char* name = "AsyncMethodCallAwaitable";
  static PyTypeObject* type() { return async_method_call_awaitable_type(); }
};
struct AsyncResponseHookAwaitableClass {
  using Contents = AsyncResponseHookAwaitableContents;
  static constexpr const char* name = "AsyncResponseHookAwaitable";
  static PyTypeObject* type() { return async_response_hook_awaitable_type(); }
};

}  // namespace vt::python
