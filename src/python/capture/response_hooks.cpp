#include "python/capture/response_hooks.h"

#include <atomic>

#include "python/capture/caller_frames.h"
#include "python/capture/capture.h"
#include "python/capture/readers.h"
#include "python/capture/wrappers.h"
#include "python/classes/class_tables.h"

namespace vt::python {

namespace {

// httpx hands a hook the response alone. Whether its caller streams (`client.stream(...)`, or
// `send(..., stream=True)`) is the `stream` of the client's `send`, a few frames up: such a
// response is the caller's to read. Where that frame cannot be found the hook reads the body,
// as httpx's documentation has hooks that need it do.
constexpr int kHookToSendFrames = 6;

PyResult<ResponseBody> httpx_response_body_mode() {
  PyObject* send = attribute_name<"send">();
  PyObject* stream = attribute_name<"stream">();
  if (send == nullptr || stream == nullptr) return ResponseBody::read;
  VT_PY_TRY(Ref streamed, enclosing_frame_variable(send, stream, kHookToSendFrames));
  if (!streamed || !PyBool_Check(streamed.get())) return ResponseBody::read;
  return streamed.get() == Py_True ? ResponseBody::left_unread : ResponseBody::read;
}

PyResult<Ref> call_sync_response_hook(PluginObject& self, const BoundArgs& args) {
  if (!has_map(self)) return Ref::borrow(Py_None);
  VT_PY_TRY(Ref request, read_attribute<"request">(args[0]));
  VT_PY_TRY(ResponseBody body, httpx_response_body_mode());
  VT_PY_CHECK(
      record_httpx_request(map_of(self), request.get(), args[0], nullptr, ObjectSource::observed, body));
  return Ref::borrow(Py_None);
}

PyResult<Ref> call_response_hook(PluginObject& self, const BoundArgs& args) {
  if (!has_map(self)) return Ref::borrow(Py_None);
  VT_PY_TRY(Ref request, read_attribute<"request">(args[0]));
  // The session passes its send options as keywords; of them only `stream` is read: a response
  // the caller streams is never read here.
  ResponseBody body = ResponseBody::read;
  if (args.given(2)) {
    int streamed = PyObject_IsTrue(args[2]);
    if (streamed < 0) return PyError::fetch();
    if (streamed == 1) body = ResponseBody::left_unread;
  }
  VT_PY_CHECK(record_requests_request(map_of(self), request.get(), args[0], args.present(1),
                                      ObjectSource::observed, body));
  return Ref::borrow(Py_None);
}

// A pending awaitable: httpx awaits every hook's result on an AsyncClient.
PyResult<Ref> call_async_response_hook(PluginObject& self, const BoundArgs& args) {
  // Without a map the awaitable holds None for it and records nothing.
  if (!has_map(self)) return new_response_hook_awaitable(Py_None, Py_None, args[0], Py_None);
  VT_PY_TRY(Ref request, read_attribute<"request">(args[0]));
  return new_response_hook_awaitable(map_of(self), request.get(), args[0], Py_None);
}

struct SyncResponseHookClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kSyncResponseHook;
  static PyTypeObject* type() { return sync_response_hook_type(); }
};
struct ResponseHookClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kResponseHook;
  static PyTypeObject* type() { return response_hook_type(); }
};
struct AsyncResponseHookClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kAsyncResponseHook;
  static PyTypeObject* type() { return async_response_hook_type(); }
};

// The class actually called (a subclass is honoured) bound to `coverage`.
PyResult<Ref> construct_hook(PyTypeObject* subtype, const BoundArgs& args) {
  VT_PY_TRY(Ref coverage, map_argument(args));
  return new_response_hook(subtype, std::move(coverage));
}

constexpr Binding kSyncResponseHookBindings[] = {
    bind<SyncResponseHookClass, "__new__", construct_hook>(),
    bind<SyncResponseHookClass, "__call__", call_sync_response_hook>(),
    bind<SyncResponseHookClass, "__reduce__", reduce_hook>(),
    bind<SyncResponseHookClass, "__copy__", copy_hook>(),
    bind<SyncResponseHookClass, "__deepcopy__", deep_copy_hook>(),
};
static_assert(binds_every_entry(SyncResponseHookClass::surface, kSyncResponseHookBindings));

constexpr Binding kResponseHookBindings[] = {
    bind<ResponseHookClass, "__new__", construct_hook>(),
    bind<ResponseHookClass, "__call__", call_response_hook>(),
    bind<ResponseHookClass, "__reduce__", reduce_hook>(),
    bind<ResponseHookClass, "__copy__", copy_hook>(),
    bind<ResponseHookClass, "__deepcopy__", deep_copy_hook>(),
};
static_assert(binds_every_entry(ResponseHookClass::surface, kResponseHookBindings));

constexpr Binding kAsyncResponseHookBindings[] = {
    bind<AsyncResponseHookClass, "__new__", construct_hook>(),
    bind<AsyncResponseHookClass, "__call__", call_async_response_hook>(),
    bind<AsyncResponseHookClass, "__reduce__", reduce_hook>(),
    bind<AsyncResponseHookClass, "__copy__", copy_hook>(),
    bind<AsyncResponseHookClass, "__deepcopy__", deep_copy_hook>(),
};
static_assert(binds_every_entry(AsyncResponseHookClass::surface, kAsyncResponseHookBindings));

std::atomic<PyTypeObject*> sync_response_hook_cell{nullptr};
std::atomic<PyTypeObject*> response_hook_cell{nullptr};
std::atomic<PyTypeObject*> async_response_hook_cell{nullptr};

// The vectorcall entry of an instance of exactly `type` (a subclass may define its own
// `__call__`: its instances are called through the call slot). A hook type that is not built
// yet has no instances to compare with.
vectorcallfunc vectorcall_for(PyTypeObject* type) {
  if (type == sync_response_hook_cell.load(std::memory_order_acquire))
    return vectorcall_of(kSyncResponseHookBindings);
  if (type == response_hook_cell.load(std::memory_order_acquire)) return vectorcall_of(kResponseHookBindings);
  if (type == async_response_hook_cell.load(std::memory_order_acquire)) {
    return vectorcall_of(kAsyncResponseHookBindings);
  }
  return nullptr;
}

}  // namespace

PyResult<Ref> new_response_hook(PyTypeObject* type, Ref coverage) {
  return new_instance(type, MapReference{std::move(coverage), vectorcall_for(type)});
}

PyTypeObject* sync_response_hook_type() {
  return map_reference_type<SyncResponseHookClass>(sync_response_hook_cell, kSyncResponseHookBindings,
                                                   dealloc_hook);
}

PyTypeObject* response_hook_type() {
  return map_reference_type<ResponseHookClass>(response_hook_cell, kResponseHookBindings, dealloc_hook);
}

PyTypeObject* async_response_hook_type() {
  return map_reference_type<AsyncResponseHookClass>(async_response_hook_cell, kAsyncResponseHookBindings,
                                                    dealloc_hook);
}

}  // namespace vt::python
