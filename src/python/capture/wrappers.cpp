#include "python/capture/wrappers.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "python/binding/type_builder.h"
#include "python/capture/caller_frames.h"
#include "python/capture/capture.h"
#include "python/capture/readers.h"
#include "python/classes/coverage_map_object.h"
#include "util/invariant.h"

namespace vt::python {

namespace {

using enum BorrowKind;

constexpr const char* kClientMethods[] = {"get",    "post", "put",     "patch",
                                          "delete", "head", "options", "trace"};

// Collection support shared by the four classes.
template <typename Contents>
int traverse_refs(PyObject* self, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(self));  // instances of heap types own a reference to their type
  int result = 0;
  instance_of<Contents>(self)->contents.for_each_ref([&](Ref& ref) {
    if (result == 0 && ref) result = visit(ref.get(), arg);
  });
  return result;
}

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
  Ref stop = Ref::steal(PyObject_CallOneArg(PyExc_StopIteration, value));
  if (!stop) return PyError::fetch();
  return PyError::from_exception(std::move(stop));
}

// ---- redirect chains ---------------------------------------------------------------------------

// A wrapped call running in this thread: the client whose method it called, and its chain. The
// entries nest as the calls do (a hop runs inside its call; an awaitable is entered for each step
// of its coroutine), so the innermost call of a client is the last entry naming it.
struct ActiveCall {
  PyObject* client;      // alive while the entry is there: the running call holds it
  RedirectChain* chain;  // likewise
  PyObject* owner;       // the AsyncMethodCallAwaitable holding `chain`, or nullptr
  FrameMark caller;      // the frame the call (or the awaitable's step) was made from
};

thread_local std::vector<ActiveCall> active_calls;

class ActiveScope {
 public:
  ActiveScope(PyObject* client, RedirectChain* chain, PyObject* owner) : entered_(client != nullptr) {
    if (entered_) active_calls.push_back(ActiveCall{client, chain, owner, innermost_frame_mark()});
  }
  ~ActiveScope() {
    if (entered_) active_calls.pop_back();
  }
  ActiveScope(const ActiveScope&) = delete;
  ActiveScope& operator=(const ActiveScope&) = delete;

 private:
  bool entered_;
};

// The client of a wrapped bound method; nullptr for anything else (a wrapper of a wrapper, when a
// client is tracked twice, runs as a plain call).
PyObject* client_of(PyObject* wrapped) {
  return PyMethod_Check(wrapped) ? PyMethod_GET_SELF(wrapped) : nullptr;
}

// A copy: the entries move when calls made later add theirs.
std::optional<ActiveCall> running_call_of(PyObject* client) {
  if (client == nullptr) return std::nullopt;
  for (auto call = active_calls.rbegin(); call != active_calls.rend(); ++call) {
    if (call->client == client) return *call;
  }
  return std::nullopt;
}

// The frames a hop's search for the response that redirected it looks through at most: the
// client's own between the call and the hop, and whatever wraps its methods (a test's mock).
constexpr int kHopToRedirectFrames = 32;

// A hop of `call`'s chain is about to be made: records the response that redirected it, which
// the client's code making the hop holds as `response` (the innermost frame inside the call that
// does), unless that is no response of this client or the previous hop recorded it. The client's
// own call never gets to see the responses of its chain but the last, so the first hop records
// the first of them.
PyResult<void> record_redirect(const ActiveCall& call, const MethodWrapperContents& wrapper) {
  RedirectChain& chain = *call.chain;
  PyObject* name = attribute_name<"response">();
  if (name == nullptr) return {};
  VT_PY_TRY(Ref previous, variable_inside(name, call.caller, kHopToRedirectFrames));
  if (!previous || chain.recorded(previous.get())) return {};
  VT_PY_TRY(Ref request, or_if_ordinary(wrapper.read_request(previous.get()), Ref()));
  if (!request) return {};
  float elapsed = util::elapsed_seconds(chain.start, util::monotonic_now());
  VT_PY_CHECK(wrapper.recorder(held(wrapper.coverage).get(), request.get(), previous.get(), elapsed));
  chain.set_recorded(std::move(previous));
  return {};
}

// ---- MethodWrapper, AsyncMethodWrapper -------------------------------------------------------

using Wrapper = Instance<MethodWrapperContents>;

PyResult<Ref> wrapper_name(Wrapper& self) {
  return read_attribute(held(self.contents.wrapped).get(), "__name__");
}
PyResult<Ref> wrapper_doc(Wrapper& self) {
  return read_attribute(held(self.contents.wrapped).get(), "__doc__");
}
PyResult<Ref> wrapper_wrapped(Wrapper& self) { return held(self.contents.wrapped); }

// What marks the wrapped method as a coroutine function, read from it anew: `inspect` takes an
// object with a code object, defaults and annotations as function-like and reads the coroutine
// flag of its code, so a tracked async method stays one for `inspect.iscoroutinefunction` (and
// for asgiref's `async_to_sync`, which warns about anything else).
template <AttributeName Name>
PyResult<Ref> wrapped_attribute(Wrapper& self) {
  return read_attribute<Name>(held(self.contents.wrapped).get());
}

PyResult<Ref> call_method_wrapper(Wrapper& self, const PassedArguments& args) {
  Ref wrapped = held(self.contents.wrapped);
  Ref coverage = held(self.contents.coverage);
  PyObject* client = client_of(wrapped.get());
  std::optional<ActiveCall> outer = running_call_of(client);
  if (outer) VT_PY_CHECK(record_redirect(*outer, self.contents));
  util::MonotonicReading start = util::monotonic_now();
  RedirectChain chain(start);
  Ref response;
  {
    ActiveScope scope(client, &chain, nullptr);
    response = Ref::steal(args.call(wrapped.get()));
  }
  // Only the client's own call is timed: reading and recording below are not.
  util::MonotonicReading end = util::monotonic_now();
  if (!response) return PyError::fetch();
  // Followed redirects: the last hop recorded the response this call returns.
  if (chain.recorded(response.get())) return response;
  VT_PY_TRY(Ref request, self.contents.read_request(response.get()));
  float elapsed = util::elapsed_seconds(start, end);
  VT_PY_CHECK(self.contents.recorder(coverage.get(), request.get(), response.get(), elapsed));
  if (outer) outer->chain->set_recorded(response);
  return response;
}

PyResult<Ref> call_async_method_wrapper(Wrapper& self, const PassedArguments& args) {
  Ref wrapped = held(self.contents.wrapped);
  PyObject* client = client_of(wrapped.get());
  std::optional<ActiveCall> outer = running_call_of(client);
  Ref outer_owner;
  if (outer) {
    VT_PY_CHECK(record_redirect(*outer, self.contents));
    outer_owner = Ref::borrow(outer->owner);  // nullptr for a call that is not asynchronous
  }
  util::MonotonicReading start = util::monotonic_now();
  VT_PY_TRY(Ref coroutine, owned(args.call(wrapped.get())));
  return new_instance(async_method_call_awaitable_type(),
                      AsyncMethodCallContents{
                          .read_request = self.contents.read_request,
                          .coroutine = std::move(coroutine),
                          .coverage = held(self.contents.coverage),
                          .recorder = self.contents.recorder,
                          .start = start,
                          .client = client ? Ref::borrow(client) : Ref(),
                          .chain = client ? std::make_unique<RedirectChain>(start) : nullptr,
                          .outer = std::move(outer_owner),
                      });
}

// `__doc__` is answered by the attribute lookup rather than by a getter in the type's dict: the
// dict keeps the class docstring, so the class documents itself while each wrapper reports the
// wrapped method's documentation.
template <typename Class>
PyObject* wrapper_getattro(PyObject* self, PyObject* name) {
  if (PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, "__doc__") == 0) {
    return getter_entry<Class, shared, wrapper_doc>(self, nullptr);
  }
  return PyObject_GenericGetAttr(self, name);
}

constexpr Binding kWrapperBindings[] = {
    bind<MethodWrapperClass, "__name__", wrapper_name>(),
    bind<MethodWrapperClass, "__wrapped__", wrapper_wrapped>(),
    bind<MethodWrapperClass, "__call__", call_method_wrapper>(),
};
static_assert(binds_every_entry(MethodWrapperClass::surface, kWrapperBindings));

constexpr Binding kAsyncWrapperBindings[] = {
    bind<AsyncMethodWrapperClass, "__name__", wrapper_name>(),
    bind<AsyncMethodWrapperClass, "__wrapped__", wrapper_wrapped>(),
    bind<AsyncMethodWrapperClass, "__code__", wrapped_attribute<"__code__">>(),
    bind<AsyncMethodWrapperClass, "__defaults__", wrapped_attribute<"__defaults__">>(),
    bind<AsyncMethodWrapperClass, "__kwdefaults__", wrapped_attribute<"__kwdefaults__">>(),
    bind<AsyncMethodWrapperClass, "__annotations__", wrapped_attribute<"__annotations__">>(),
    bind<AsyncMethodWrapperClass, "__call__", call_async_method_wrapper>(),
};
static_assert(binds_every_entry(AsyncMethodWrapperClass::surface, kAsyncWrapperBindings));

// A wrapper is called once per request: its instances carry their vectorcall entry.
constexpr Py_ssize_t kWrapperVectorcallOffset = static_cast<Py_ssize_t>(
    offsetof(Instance<MethodWrapperContents>, contents) + offsetof(MethodWrapperContents, vectorcall));

vectorcallfunc vectorcall_of(PyTypeObject* wrapper_type) {
  const std::span<const Binding> bindings = wrapper_type == method_wrapper_type()
                                                ? std::span<const Binding>(kWrapperBindings)
                                                : kAsyncWrapperBindings;
  for (const Binding& binding : bindings) {
    if (binding.vectorcall != nullptr) return binding.vectorcall;
  }
  return nullptr;
}

PyResult<void> wrap_methods(PyTypeObject* wrapper_type, PyObject* client, PyObject* coverage,
                            RequestReader read_request, ResponseRecorder recorder) {
  for (const char* name : kClientMethods) {
    VT_PY_TRY(Ref method, read_attribute(client, name));
    VT_PY_TRY(Ref wrapper, new_instance(wrapper_type, MethodWrapperContents{
                                                          .coverage = Ref::borrow(coverage),
                                                          .wrapped = std::move(method),
                                                          .read_request = read_request,
                                                          .recorder = recorder,
                                                          .vectorcall = vectorcall_of(wrapper_type),
                                                      }));
    VT_PY_CHECK(status(PyObject_SetAttrString(client, name, wrapper.get())));
  }
  return {};
}

// ---- AsyncMethodCallAwaitable ----------------------------------------------------------------

using MethodCall = Instance<AsyncMethodCallContents>;

// The chain of the awaitable `outer` that a hop was made in.
RedirectChain* chain_of(const Ref& outer) {
  if (!outer || Py_TYPE(outer.get()) != async_method_call_awaitable_type()) return nullptr;
  return instance_of<AsyncMethodCallContents>(outer.get())->contents.chain.get();
}

// The coroutine has returned: record its response, then hand it to the awaiting code.
PyResult<Ref> complete_method_call(MethodCall& self, PyObject* stop) {
  VT_PY_TRY(Ref response, read_attribute<"value">(stop));
  float elapsed = util::elapsed_seconds(self.contents.start, util::monotonic_now());
  // Followed redirects: the last hop recorded the response this call returns.
  if (self.contents.chain && self.contents.chain->recorded(response.get()))
    return finish_with(response.get());
  VT_PY_TRY(Ref request, self.contents.read_request(response.get()));
  Ref coverage = held(self.contents.coverage);
  VT_PY_CHECK(self.contents.recorder(coverage.get(), request.get(), response.get(), elapsed));
  if (RedirectChain* outer = chain_of(self.contents.outer)) outer->set_recorded(response);
  return finish_with(response.get());
}

// One step of the coroutine through its method `Name`.
template <AttributeName Name>
PyResult<Ref> step_method_call(MethodCall& self, PyObject* argument) {
  Ref coroutine = held(self.contents.coroutine);
  VT_PY_TRY(Ref method, read_attribute<Name>(coroutine.get()));
  Ref yielded;
  {
    ActiveScope scope(self.contents.client.get(), self.contents.chain.get(), &self.header);
    yielded = Ref::steal(PyObject_CallOneArg(method.get(), argument));
  }
  if (yielded) return yielded;
  if (!PyErr_ExceptionMatches(PyExc_StopIteration)) return PyError::fetch();
  Ref stop = Ref::steal(compat_take_raised_exception());
  return complete_method_call(self, stop.get());
}

PyResult<Ref> method_call_send(MethodCall& self, const BoundArgs& args) {
  return step_method_call<"send">(self, args[0]);
}
PyResult<Ref> method_call_throw(MethodCall& self, const BoundArgs& args) {
  return step_method_call<"throw">(self, args[0]);
}
PyResult<Ref> method_call_next(MethodCall& self) { return step_method_call<"send">(self, Py_None); }

// Abandons the call: the coroutine is closed and nothing is recorded.
PyResult<Ref> method_call_close(MethodCall& self) {
  Ref coroutine = held(self.contents.coroutine);
  return call_method<"close">(coroutine.get());
}

constexpr Binding kMethodCallBindings[] = {
    bind<AsyncMethodCallAwaitableClass, "send", method_call_send>(),
    bind<AsyncMethodCallAwaitableClass, "throw", method_call_throw>(),
    bind<AsyncMethodCallAwaitableClass, "close", method_call_close>(),
    bind_self<AsyncMethodCallAwaitableClass, "__await__">(),
    bind_self<AsyncMethodCallAwaitableClass, "__iter__">(),
    bind<AsyncMethodCallAwaitableClass, "__next__", method_call_next>(),
};
static_assert(binds_every_entry(AsyncMethodCallAwaitableClass::surface, kMethodCallBindings));

// ---- AsyncResponseHookAwaitable --------------------------------------------------------------

using HookAwaitable = Instance<AsyncResponseHookAwaitableContents>;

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
  Ref result = std::move(*contents.pending_result);
  contents.pending_result.reset();
  Ref coverage = held(contents.coverage);
  Ref request = held(contents.request);
  Ref response = held(contents.response);
  // None: made by a hook that records nothing (unpickled where its map is not known).
  if (coverage.get() != Py_None)
    VT_PY_CHECK(record_async_httpx_request(coverage.get(), request.get(), response.get()));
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

bool RedirectChain::recorded(PyObject* response) {
  std::lock_guard lock(mutex_);
  return last_recorded_.get() == response;
}

void RedirectChain::set_recorded(Ref response) {
  {
    std::lock_guard lock(mutex_);
    std::swap(last_recorded_, response);
  }
  // the one it replaces goes here, outside the lock
}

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
                             .vectorcall_offset = kWrapperVectorcallOffset,
                         });
}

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
                             .vectorcall_offset = kWrapperVectorcallOffset,
                         });
}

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
  return wrap_methods(method_wrapper_type(), client, coverage, read_request, recorder);
}

PyResult<void> wrap_async_client_methods(PyObject* client, PyObject* coverage, RequestReader read_request,
                                         ResponseRecorder recorder) {
  return wrap_methods(async_method_wrapper_type(), client, coverage, read_request, recorder);
}

PyResult<Ref> new_response_hook_awaitable(PyObject* coverage, PyObject* request, PyObject* response,
                                          PyObject* result) {
  return new_instance(async_response_hook_awaitable_type(), AsyncResponseHookAwaitableContents{
                                                                .pending_result = Ref::borrow(result),
                                                                .coverage = Ref::borrow(coverage),
                                                                .request = Ref::borrow(request),
                                                                .response = Ref::borrow(response),
                                                            });
}

}  // namespace vt::python
