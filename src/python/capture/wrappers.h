// The method wrappers that replace a test client's request methods, and the awaitables handed
// out on the asynchronous paths. Only AsyncResponseHookAwaitable can be created from Python.
//
// These four classes take part in garbage collection: a tracked client holds its wrappers, each
// wrapper the client's bound method, and that method the client again.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "python/binding/binder.h"
#include "python/binding/entry.h"
#include "python/binding/error.h"
#include "python/binding/ref.h"
#include "python/classes/class_tables.h"
#include "util/clock.h"

namespace vt::python {

// Records one response of a wrapped test-client call: (map, request object, response object,
// elapsed seconds).
using ResponseRecorder = PyResult<void> (*)(PyObject* coverage, PyObject* request, PyObject* response,
                                            float elapsed);
// Reads the response's attribute that holds its request ("request", "wsgi_request" or
// "asgi_request"): read_attribute<"...">, whose name is interned once rather than made per call.
using RequestReader = PyResult<Ref> (*)(PyObject* response);

struct MethodWrapperContents {
  Ref coverage;  // a CoverageMap object
  Ref wrapped;   // the client's own method
  RequestReader read_request = nullptr;
  ResponseRecorder recorder = nullptr;
  vectorcallfunc vectorcall = nullptr;  // the wrapper's own call, made without an argument tuple

  template <typename Visit>
  void for_each_ref(Visit&& visit) {
    visit(coverage);
    visit(wrapped);
  }
};

// A wrapped call's redirect chain. A test client that follows redirects (Django's follow=True)
// makes each further request of the chain through its own, wrapped, method: a call made while a
// wrapped call of the same client runs in the same thread is a hop of that call's chain, and
// records its own response. `last_recorded` is the response the latest hop recorded, so that
// neither the next hop nor the call itself records it again.
struct RedirectChain {
  explicit RedirectChain(util::MonotonicReading started) : start(started) {}
  // Whether `response` was recorded by the latest hop.
  bool recorded(PyObject* response);
  void set_recorded(Ref response);
  // For the garbage collector, which runs with every other thread stopped.
  Ref& last_recorded_for_collection() { return last_recorded_; }

  const util::MonotonicReading start;  // of the call whose chain it is

 private:
  std::mutex mutex_;  // held only to swap the pointer, never while Python code runs
  Ref last_recorded_;
};

struct AsyncMethodCallContents {
  RequestReader read_request = nullptr;  // copied from the wrapper
  Ref coroutine;
  Ref coverage;
  ResponseRecorder recorder = nullptr;
  util::MonotonicReading start;
  Ref client;                            // whose method was called (the wrapped method's self)
  std::unique_ptr<RedirectChain> chain;  // this call's chain, when it has a client
  Ref outer;                             // a hop: the AsyncMethodCallAwaitable whose chain it is in

  template <typename Visit>
  void for_each_ref(Visit&& visit) {
    visit(coroutine);
    visit(coverage);
    visit(client);
    visit(outer);
    if (chain) visit(chain->last_recorded_for_collection());
  }
};

struct AsyncResponseHookAwaitableContents {
  std::optional<Ref> pending_result;  // present while pending, holding `result`; absent once done
  Ref coverage;
  Ref request;
  Ref response;

  template <typename Visit>
  void for_each_ref(Visit&& visit) {
    if (pending_result) visit(*pending_result);
    visit(coverage);
    visit(request);
    visit(response);
  }
};

PyTypeObject* method_wrapper_type();
PyTypeObject* async_method_wrapper_type();
PyTypeObject* async_method_call_awaitable_type();
PyTypeObject* async_response_hook_awaitable_type();

struct MethodWrapperClass {
  using Contents = MethodWrapperContents;
  static constexpr const ClassSurface& surface = tables::kMethodWrapper;
  static PyTypeObject* type() { return method_wrapper_type(); }
};
struct AsyncMethodWrapperClass {
  using Contents = MethodWrapperContents;
  static constexpr const ClassSurface& surface = tables::kAsyncMethodWrapper;
  static PyTypeObject* type() { return async_method_wrapper_type(); }
};
struct AsyncMethodCallAwaitableClass {
  using Contents = AsyncMethodCallContents;
  static constexpr const ClassSurface& surface = tables::kAsyncMethodCallAwaitable;
  static PyTypeObject* type() { return async_method_call_awaitable_type(); }
};
struct AsyncResponseHookAwaitableClass {
  using Contents = AsyncResponseHookAwaitableContents;
  static constexpr const ClassSurface& surface = tables::kAsyncResponseHookAwaitable;
  static PyTypeObject* type() { return async_response_hook_awaitable_type(); }
};

// Replaces get, post, put, patch, delete, head, options and trace of the client (instance
// attributes shadowing the class's methods) by MethodWrappers, or by AsyncMethodWrappers. The
// first failing read or store is returned; names replaced before it stay replaced.
PyResult<void> wrap_client_methods(PyObject* client, PyObject* coverage, RequestReader read_request,
                                   ResponseRecorder recorder);
PyResult<void> wrap_async_client_methods(PyObject* client, PyObject* coverage, RequestReader read_request,
                                         ResponseRecorder recorder);

// A pending AsyncResponseHookAwaitable; with None for `coverage`, it records nothing.
PyResult<Ref> new_response_hook_awaitable(PyObject* coverage, PyObject* request, PyObject* response,
                                          PyObject* result);

}  // namespace vt::python
