#include "python/capture/plugins.h"

#include <atomic>
#include <cstddef>

#include "python/binding/type_builder.h"
#include "python/capture/plugin_ops.h"

namespace vt::python {

namespace {

// Shared by the seven constructors: the class actually called (a subclass is honoured) bound to
// `coverage`; no borrow of the map is taken.
PyResult<Ref> construct_map_bound(PyTypeObject* subtype, const BoundArgs& args) {
  VT_PY_TRY(CoverageMapObject * map, args.convert(0, downcast_coverage_map));
  return new_map_bound(subtype, *map);
}

constexpr Binding kFlaskBindings[] = {
    bind<FlaskPluginClass, "__new__", construct_map_bound>(),
    bind<FlaskPluginClass, "track_client", flask_track_client>(),
    bind<FlaskPluginClass, "record", flask_record>(),
};
static_assert(binds_every_entry(FlaskPluginClass::surface, kFlaskBindings));

constexpr Binding kHttpxBindings[] = {
    bind<HttpxPluginClass, "__new__", construct_map_bound>(),
    bind<HttpxPluginClass, "track_client", httpx_track_client>(),
    bind<HttpxPluginClass, "record", httpx_record>(),
    bind<HttpxPluginClass, "response_hook", httpx_response_hook>(),
    bind<HttpxPluginClass, "async_response_hook", httpx_async_response_hook>(),
};
static_assert(binds_every_entry(HttpxPluginClass::surface, kHttpxBindings));

constexpr Binding kDjangoBindings[] = {
    bind<DjangoPluginClass, "__new__", construct_map_bound>(),
    bind<DjangoPluginClass, "track_client", django_track_client>(),
    bind<DjangoPluginClass, "record", django_record>(),
};
static_assert(binds_every_entry(DjangoPluginClass::surface, kDjangoBindings));

constexpr Binding kRequestsBindings[] = {
    bind<RequestsPluginClass, "__new__", construct_map_bound>(),
    bind<RequestsPluginClass, "track_session", requests_track_session>(),
    bind<RequestsPluginClass, "record", requests_record>(),
    bind<RequestsPluginClass, "response_hook", requests_response_hook>(),
};
static_assert(binds_every_entry(RequestsPluginClass::surface, kRequestsBindings));

constexpr Binding kSyncResponseHookBindings[] = {
    bind<SyncResponseHookClass, "__new__", construct_map_bound>(),
    bind<SyncResponseHookClass, "__call__", call_sync_response_hook>(),
    bind<SyncResponseHookClass, "__reduce__", reduce_hook>(),
    bind<SyncResponseHookClass, "__copy__", copy_hook>(),
    bind<SyncResponseHookClass, "__deepcopy__", deep_copy_hook>(),
};
static_assert(binds_every_entry(SyncResponseHookClass::surface, kSyncResponseHookBindings));

constexpr Binding kResponseHookBindings[] = {
    bind<ResponseHookClass, "__new__", construct_map_bound>(),
    bind<ResponseHookClass, "__call__", call_response_hook>(),
    bind<ResponseHookClass, "__reduce__", reduce_hook>(),
    bind<ResponseHookClass, "__copy__", copy_hook>(),
    bind<ResponseHookClass, "__deepcopy__", deep_copy_hook>(),
};
static_assert(binds_every_entry(ResponseHookClass::surface, kResponseHookBindings));

constexpr Binding kAsyncResponseHookBindings[] = {
    bind<AsyncResponseHookClass, "__new__", construct_map_bound>(),
    bind<AsyncResponseHookClass, "__call__", call_async_response_hook>(),
    bind<AsyncResponseHookClass, "__reduce__", reduce_hook>(),
    bind<AsyncResponseHookClass, "__copy__", copy_hook>(),
    bind<AsyncResponseHookClass, "__deepcopy__", deep_copy_hook>(),
};
static_assert(binds_every_entry(AsyncResponseHookClass::surface, kAsyncResponseHookBindings));

// The vectorcall entry among a class's bindings (its call row's), if it has one.
constexpr vectorcallfunc vectorcall_of(std::span<const Binding> bindings) {
  for (const Binding& binding : bindings) {
    if (binding.vectorcall != nullptr) return binding.vectorcall;
  }
  return nullptr;
}

// The hooks are called once per request: their instances carry their vectorcall entry.
constexpr Py_ssize_t kVectorcallOffset =
    static_cast<Py_ssize_t>(offsetof(Instance<MapReference>, contents) + offsetof(MapReference, vectorcall));

std::atomic<PyTypeObject*> sync_response_hook_cell{nullptr};
std::atomic<PyTypeObject*> response_hook_cell{nullptr};
std::atomic<PyTypeObject*> async_response_hook_cell{nullptr};

template <typename Class>
PyTypeObject* map_bound_type(std::atomic<PyTypeObject*>& cell, std::span<const Binding> bindings,
                             destructor dealloc = dealloc_instance<MapReference>) {
  return lazy_type(cell, TypeDefinition{
                             .surface = Class::surface,
                             .bindings = bindings,
                             .basic_size = sizeof(Instance<MapReference>),
                             .dealloc = dealloc,
                             .vectorcall_offset = vectorcall_of(bindings) != nullptr ? kVectorcallOffset : 0,
                         });
}

// The vectorcall entry of an instance of exactly `type` (a subclass may define its own
// `__call__`: its instances are called through the call slot). A hook type that is not built
// yet has no instances to compare with.
vectorcallfunc vectorcall_for(PyTypeObject* type) {
  if (type == sync_response_hook_cell.load(std::memory_order_acquire)) return vectorcall_of(kSyncResponseHookBindings);
  if (type == response_hook_cell.load(std::memory_order_acquire)) return vectorcall_of(kResponseHookBindings);
  if (type == async_response_hook_cell.load(std::memory_order_acquire)) {
    return vectorcall_of(kAsyncResponseHookBindings);
  }
  return nullptr;
}

PyResult<Ref> property(CoverageMapObject& self, PyTypeObject* type) {
  Ref coverage;
  {
    VT_PY_TRY(SharedBorrow borrow, SharedBorrow::acquire(self.borrow));
    coverage = Ref::borrow(as_object(self));
  }
  return new_map_reference(type, std::move(coverage));
}

}  // namespace

PyResult<Ref> new_map_reference(PyTypeObject* type, Ref coverage) {
  return new_instance(type, MapReference{std::move(coverage), vectorcall_for(type)});
}

PyResult<Ref> new_map_bound(PyTypeObject* type, CoverageMapObject& map) {
  return new_map_reference(type, Ref::borrow(as_object(map)));
}

PyTypeObject* flask_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<FlaskPluginClass>(cell, kFlaskBindings);
}

PyTypeObject* httpx_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<HttpxPluginClass>(cell, kHttpxBindings);
}

PyTypeObject* django_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<DjangoPluginClass>(cell, kDjangoBindings);
}

PyTypeObject* requests_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<RequestsPluginClass>(cell, kRequestsBindings);
}

PyTypeObject* sync_response_hook_type() {
  std::atomic<PyTypeObject*>& cell = sync_response_hook_cell;
  return map_bound_type<SyncResponseHookClass>(cell, kSyncResponseHookBindings, dealloc_hook);
}

PyTypeObject* response_hook_type() {
  std::atomic<PyTypeObject*>& cell = response_hook_cell;
  return map_bound_type<ResponseHookClass>(cell, kResponseHookBindings, dealloc_hook);
}

PyTypeObject* async_response_hook_type() {
  std::atomic<PyTypeObject*>& cell = async_response_hook_cell;
  return map_bound_type<AsyncResponseHookClass>(cell, kAsyncResponseHookBindings, dealloc_hook);
}

PyResult<Ref> flask_property(CoverageMapObject& self) { return property(self, flask_plugin_type()); }
PyResult<Ref> httpx_property(CoverageMapObject& self) { return property(self, httpx_plugin_type()); }
PyResult<Ref> django_property(CoverageMapObject& self) { return property(self, django_plugin_type()); }
PyResult<Ref> requests_property(CoverageMapObject& self) { return property(self, requests_plugin_type()); }

}  // namespace vt::python
