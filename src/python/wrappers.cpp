/*
 * Replaces each request method of a test client with a wrapper object that calls the client's own
 * method, reads the request from the response and passes the coverage map, request, response and
 * elapsed time to a recorder. The synchronous wrapper records as soon as the call returns. The
 * asynchronous wrapper only obtains the coroutine and returns an AsyncMethodCallAwaitable, which
 * steps that coroutine and records when it ends with StopIteration. AsyncResponseHookAwaitable
 * records one request/response pair on its first step and then finishes with a held result. The
 * four types are built lazily, once per process, and take part in garbage collection through
 * traverse and clear functions over their Ref members.
 */
#include "python/wrappers.h"

#include <atomic>

#include "python/capture.h"
#include "python/coverage_map_object.h"
#include "python/readers.h"
#include "python/type_builder.h"
#include "util/invariant.h"

namespace vt::python {

namespace {

using enum BorrowKind;

// The request methods replaced on a client, in this order. wrap_methods stops at the first name
// that cannot be read or replaced, and names handled before it stay replaced.
constexpr const char* kClientMethods[] = {"get", "post", "put", "patch", "delete", "head", "options", "trace"};

// Collection support shared by the four classes.
template <typename Contents>
int traverse_refs(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));  // instances of heap types own a reference to their type
  int result = 0;
  // Empty members, such as those emptied by clear_refs, are skipped. Once a visit returns nonzero,
  // the remaining members are passed over and that value is returned.
  instance_of<Contents>(self)->contents.for_each_ref([&](Ref& ref) {
    if (result == 0 && ref) result = visit(ref.get(), arg);
  });
  return result;
}

// Breaks cycles by emptying every Ref member of the contents. Any later use of an emptied member
// goes through held and ends in its invariant failure.
template <typename Contents>
int clear_refs(PyObject* self) {
  // Assigning an empty Ref empties the member before the old reference is dropped, so code run
  // by that release never sees it.
  instance_of<Contents>(self)->contents.for_each_ref([](Ref& ref) { ref = Ref(); });
  return 0;
}

// Only a collection that found the object unreachable empties it; nothing calls it afterwards.
Ref held(const Ref& ref) {
  if (!ref) invariant_failed("a wrapper or awaitable was used after the garbage collector cleared it");
  return ref;
}

// The awaitables finish with a StopIteration made from the value: raised from the type and value
// instead, a tuple would be taken as the exception's arguments and arrive unpacked.
PyError finish_with(PyObject* value) {
  // Calling StopIteration with the value as its single argument makes it the exception's `value`
  // attribute, whatever its type, tuples included.
  Ref stop = Ref::steal(PyObject_CallOneArg(PyExc_StopIteration, value));
  // If building the exception fails, that failure is reported instead of the normal finish.
  if (!stop) return PyError::fetch();
  return PyError::from_exception(std::move(stop));
}

// ---- MethodWrapper, AsyncMethodWrapper -------------------------------------------------------

using Wrapper = Instance<MethodWrapperContents>;

// Reads `__name__` from the client's own method on every access, so the wrapper reports the name
// of the method it replaced.
PyResult<Ref> wrapper_name(Wrapper& self) { return read_attribute(held(self.contents.wrapped).get(), "__name__"); }
PyResult<Ref> wrapper_doc(Wrapper& self) { return read_attribute(held(self.contents.wrapped).get(), "__doc__"); }
PyResult<Ref> wrapper_wrapped(Wrapper& self) { return held(self.contents.wrapped); }

PyResult<Ref> call_method_wrapper(Wrapper& self, PyObject* args, PyObject* kwargs) {
  Ref wrapped = held(self.contents.wrapped);
  Ref coverage = held(self.contents.coverage);
  MonotonicReading start = monotonic_now();
  Ref response = Ref::steal(PyObject_Call(wrapped.get(), args, kwargs));
  // Only the client's own call is timed: reading and recording below are not.
  MonotonicReading end = monotonic_now();
  // A failing client call propagates its own exception, and nothing is recorded.
  if (!response) return PyError::fetch();
  // If the request cannot be read from the response, that error reaches the caller and the
  // response is not returned, even though the client call succeeded.
  VT_PY_TRY(Ref request, self.contents.read_request(response.get()));
  // A recorder failure is raised in the same way: the response is returned only after recording
  // succeeds.
  VT_PY_CHECK(self.contents.recorder(coverage.get(), request.get(), response.get(), elapsed_seconds(start, end)));
  return response;
}

PyResult<Ref> call_async_method_wrapper(Wrapper& self, PyObject* args, PyObject* kwargs) {
  Ref wrapped = held(self.contents.wrapped);
  // The start is taken here and the end only when the coroutine finishes, so the elapsed time
  // covers creating and running the coroutine, including every suspension.
  MonotonicReading start = monotonic_now();
  // Nothing is recorded at this point. The returned object is driven later through its `send` and
  // `throw` methods by the awaitable.
  VT_PY_TRY(Ref coroutine, owned(PyObject_Call(wrapped.get(), args, kwargs)));
  return new_instance(async_method_call_awaitable_type(), AsyncMethodCallContents{
                                                              .read_request = self.contents.read_request,
                                                              .coroutine = std::move(coroutine),
                                                              .coverage = held(self.contents.coverage),
                                                              .recorder = self.contents.recorder,
                                                              .start = start,
                                                          });
}

// `__doc__` is answered by the attribute lookup rather than by a getter in the type's dict: the
// dict keeps the class docstring, so the class documents itself while each wrapper reports the
// wrapped method's documentation.
template <typename Class>
PyObject* wrapper_getattro(PyObject* self, PyObject* name) {
  // Only a string equal to `__doc__` is intercepted. Every other name, including `__name__` and
  // `__wrapped__`, goes through the generic lookup to the type's getters.
  if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__doc__") == 0) {
    return getter_entry<Class, shared, wrapper_doc>(self, nullptr);
  }
  return PyObject_GenericGetAttr(self, name);
}

// Each binding ties one entry of the class's surface to a C++ function. The static_assert after
// each table is evaluated at compile time, so a table that binds_every_entry rejects stops the
// build.
constexpr Binding kWrapperBindings[] = {
    bind<MethodWrapperClass, "__name__", wrapper_name>(),
    bind<MethodWrapperClass, "__wrapped__", wrapper_wrapped>(),
    bind<MethodWrapperClass, "__call__", call_method_wrapper>(),
};
static_assert(binds_every_entry(MethodWrapperClass::surface, kWrapperBindings));

// Same getters as the synchronous wrapper; only `__call__` differs.
constexpr Binding kAsyncWrapperBindings[] = {
    bind<AsyncMethodWrapperClass, "__name__", wrapper_name>(),
    bind<AsyncMethodWrapperClass, "__wrapped__", wrapper_wrapped>(),
    bind<AsyncMethodWrapperClass, "__call__", call_async_method_wrapper>(),
};
static_assert(binds_every_entry(AsyncMethodWrapperClass::surface, kAsyncWrapperBindings));

PyResult<void> wrap_methods(PyTypeObject* wrapper_type, PyObject* client, PyObject* coverage,
                            RequestReader read_request, ResponseRecorder recorder) {
  for (const char* name : kClientMethods) {
    // A client lacking any of these attributes makes the whole call fail at that name.
    VT_PY_TRY(Ref method, read_attribute(client, name));
    // Every wrapper made for one client stores the same coverage map, reader and recorder, plus
    // the method read above.
    VT_PY_TRY(Ref wrapper, new_instance(wrapper_type, MethodWrapperContents{
                                                          .coverage = Ref::borrow(coverage),
                                                          .wrapped = std::move(method),
                                                          .read_request = read_request,
                                                          .recorder = recorder,
                                                      }));
    // The wrapper is set on the client object itself, so later lookups of that name on this client
    // find the wrapper.
    VT_PY_CHECK(status(PyObject_SetAttrString(client, name, wrapper.get())));
  }
  return {};
}

// ---- AsyncMethodCallAwaitable ----------------------------------------------------------------

using MethodCall = Instance<AsyncMethodCallContents>;

// The coroutine has returned: record its response, then hand it to the awaiting code.
PyResult<Ref> complete_method_call(MethodCall& self, PyObject* stop) {
  // The response is the `value` attribute of the StopIteration that the coroutine finished with.
  VT_PY_TRY(Ref response, read_attribute<"value">(stop));
  // Measured from the wrapper's call to now. For example, a start of 10.00 s and a reading of
  // 10.25 s give the recorder 0.25.
  float elapsed = elapsed_seconds(self.contents.start, monotonic_now());
  VT_PY_TRY(Ref request, self.contents.read_request(response.get()));
  Ref coverage = held(self.contents.coverage);
  VT_PY_CHECK(self.contents.recorder(coverage.get(), request.get(), response.get(), elapsed));
  // Finishing with a fresh StopIteration carrying the same response makes `await` on this
  // awaitable evaluate to the response.
  return finish_with(response.get());
}

// One step of the coroutine through its method `Name`.
template <AttributeName Name>
PyResult<Ref> step_method_call(MethodCall& self, PyObject* argument) {
  // Each step looks up `send` or `throw` on the coroutine afresh and calls it with the single
  // argument.
  Ref coroutine = held(self.contents.coroutine);
  VT_PY_TRY(Ref method, read_attribute<Name>(coroutine.get()));
  Ref yielded = Ref::steal(PyObject_CallOneArg(method.get(), argument));
  // A yielded value is passed through unchanged to whatever is iterating this awaitable.
  if (yielded) return yielded;
  // Any exception other than StopIteration is the coroutine's own failure and propagates without
  // recording.
  if (!PyErr_ExceptionMatches(PyExc_StopIteration)) return PyError::fetch();
  // The StopIteration is taken out of the error state so that it can be read as an object.
  // Recording happens only on the step that ends the coroutine.
  Ref stop = Ref::steal(compat_take_raised_exception());
  return complete_method_call(self, stop.get());
}

PyResult<Ref> method_call_send(MethodCall& self, const BoundArgs& args) { return step_method_call<"send">(self, args[0]); }
PyResult<Ref> method_call_throw(MethodCall& self, const BoundArgs& args) {
  // Only the first positional argument is forwarded to the coroutine's `throw`.
  return step_method_call<"throw">(self, args[0]);
}
// `__next__` is a send of None, which both starts and resumes a coroutine.
PyResult<Ref> method_call_next(MethodCall& self) { return step_method_call<"send">(self, Py_None); }

constexpr Binding kMethodCallBindings[] = {
    bind<AsyncMethodCallAwaitableClass, "send", method_call_send>(),
    bind<AsyncMethodCallAwaitableClass, "throw", method_call_throw>(),
    bind_self<AsyncMethodCallAwaitableClass, "__await__">(),
    bind_self<AsyncMethodCallAwaitableClass, "__iter__">(),
    bind<AsyncMethodCallAwaitableClass, "__next__", method_call_next>(),
};
static_assert(binds_every_entry(AsyncMethodCallAwaitableClass::surface, kMethodCallBindings));

// ---- AsyncResponseHookAwaitable --------------------------------------------------------------

using HookAwaitable = Instance<AsyncResponseHookAwaitableContents>;

// Arguments are positional: the coverage map at 0, request at 1, response at 2 and the pending
// result at 3. Only the map is converted, by downcast_coverage_map, and a failed conversion fails
// construction.
PyResult<Ref> construct_awaitable(PyTypeObject* subtype, const BoundArgs& args) {
  VT_PY_TRY(CoverageMapObject * map, args.convert(0, downcast_coverage_map));
  return new_instance(subtype, AsyncResponseHookAwaitableContents{
                                   .pending_result = Ref::borrow(args[3]),
                                   .coverage = Ref::borrow(as_object(*map)),
                                   .request = Ref::borrow(args[1]),
                                   .response = Ref::borrow(args[2]),
                               });
}

// Runs under the awaitable's exclusive borrow, so the pending result is taken exactly once.
PyResult<Ref> hook_awaitable_next(HookAwaitable& self) {
  AsyncResponseHookAwaitableContents& contents = self.contents;
  if (!contents.pending_result) {
    // Done already: nothing left to record or to return.
    VT_PY_TRY(Ref stop, owned(PyObject_CallNoArgs(PyExc_StopIteration)));
    return PyError::from_exception(std::move(stop));
  }
  // The result is moved out and the optional emptied before recording. A later `__next__`
  // therefore finishes with a bare StopIteration, even if the recording below failed.
  Ref result = std::move(*contents.pending_result);
  contents.pending_result.reset();
  Ref coverage = held(contents.coverage);
  Ref request = held(contents.request);
  Ref response = held(contents.response);
  // This path records through record_async_httpx_request, with no elapsed time.
  VT_PY_CHECK(record_async_httpx_request(coverage.get(), request.get(), response.get()));
  // A held null result finishes with None.
  return finish_with(result ? result.get() : Py_None);
}

constexpr Binding kHookAwaitableBindings[] = {
    bind<AsyncResponseHookAwaitableClass, "__new__", construct_awaitable>(),
    bind_self<AsyncResponseHookAwaitableClass, "__await__">(),
    bind_self<AsyncResponseHookAwaitableClass, "__iter__">(),
    bind<AsyncResponseHookAwaitableClass, "__next__", hook_awaitable_next>(),
};
static_assert(binds_every_entry(AsyncResponseHookAwaitableClass::surface, kHookAwaitableBindings));

}  // namespace

// Each of these functions owns a process-wide cell. The first call builds the type, and later
// calls return the published pointer.
PyTypeObject* method_wrapper_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .surface = MethodWrapperClass::surface,
                             .bindings = kWrapperBindings,
                             .basic_size = sizeof(Wrapper),
                             .dealloc = dealloc_gc_instance<MethodWrapperContents>,
                             .getattro = wrapper_getattro<MethodWrapperClass>,
                             .traverse = traverse_refs<MethodWrapperContents>,
                             .clear = clear_refs<MethodWrapperContents>,
                         });
}

// Shares the contents layout, dealloc and collection functions with MethodWrapper. Only the
// bindings table and the class given to wrapper_getattro differ.
PyTypeObject* async_method_wrapper_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .surface = AsyncMethodWrapperClass::surface,
                             .bindings = kAsyncWrapperBindings,
                             .basic_size = sizeof(Wrapper),
                             .dealloc = dealloc_gc_instance<MethodWrapperContents>,
                             .getattro = wrapper_getattro<AsyncMethodWrapperClass>,
                             .traverse = traverse_refs<MethodWrapperContents>,
                             .clear = clear_refs<MethodWrapperContents>,
                         });
}

// In the shown code, instances are made only by call_async_method_wrapper.
PyTypeObject* async_method_call_awaitable_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .surface = AsyncMethodCallAwaitableClass::surface,
                             .bindings = kMethodCallBindings,
                             .basic_size = sizeof(MethodCall),
                             .dealloc = dealloc_gc_instance<AsyncMethodCallContents>,
                             .traverse = traverse_refs<AsyncMethodCallContents>,
                             .clear = clear_refs<AsyncMethodCallContents>,
                         });
}

// Its bindings include `__new__` through construct_awaitable, so instances come either from Python
// or from new_response_hook_awaitable.
PyTypeObject* async_response_hook_awaitable_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return lazy_type(cell, TypeDefinition{
                             .surface = AsyncResponseHookAwaitableClass::surface,
                             .bindings = kHookAwaitableBindings,
                             .basic_size = sizeof(HookAwaitable),
                             .dealloc = dealloc_gc_instance<AsyncResponseHookAwaitableContents>,
                             .traverse = traverse_refs<AsyncResponseHookAwaitableContents>,
                             .clear = clear_refs<AsyncResponseHookAwaitableContents>,
                         });
}

PyResult<void> wrap_client_methods(PyObject* client, PyObject* coverage, RequestReader read_request,
                                   ResponseRecorder recorder) {
  // The two entry points differ only in the wrapper type they pass on.
  return wrap_methods(method_wrapper_type(), client, coverage, read_request, recorder);
}

PyResult<void> wrap_async_client_methods(PyObject* client, PyObject* coverage, RequestReader read_request,
                                         ResponseRecorder recorder) {
  return wrap_methods(async_method_wrapper_type(), client, coverage, read_request, recorder);
}

// Takes the same fields as construct_awaitable, but the coverage map is stored without any type
// check.
PyResult<Ref> new_response_hook_awaitable(PyObject* coverage, PyObject* request, PyObject* response, PyObject* result) {
  return new_instance(async_response_hook_awaitable_type(), AsyncResponseHookAwaitableContents{
                                                                .pending_result = Ref::borrow(result),
                                                                .coverage = Ref::borrow(coverage),
                                                                .request = Ref::borrow(request),
                                                                .response = Ref::borrow(response),
                                                            });
}

}  // namespace vt::python
