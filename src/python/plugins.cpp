#include "python/plugins.h"

#include <atomic>

#include "python/type_builder.h"

namespace vt::python {

namespace {

inline constexpr Param kCoverageParam[] = {{.name = "coverage"}};
inline constexpr Signature kFlaskPluginNew{"FlaskPlugin.__new__()", kCoverageParam};
inline constexpr Signature kHttpxPluginNew{"HttpxPlugin.__new__()", kCoverageParam};
inline constexpr Signature kDjangoPluginNew{"DjangoPlugin.__new__()", kCoverageParam};
inline constexpr Signature kRequestsPluginNew{"RequestsPlugin.__new__()", kCoverageParam};
inline constexpr Signature kSyncResponseHookNew{"SyncResponseHook.__new__()", kCoverageParam};
inline constexpr Signature kResponseHookNew{"ResponseHook.__new__()", kCoverageParam};
inline constexpr Signature kAsyncResponseHookNew{"AsyncResponseHook.__new__()", kCoverageParam};

// Shared by the seven constructors: the class actually called (a subclass is honoured) bound to
// `coverage`; no borrow of the map is taken.
PyResult<Ref> construct_map_bound(PyTypeObject* subtype, const BoundArgs& args) {
  VT_PY_TRY(CoverageMapObject * map, args.convert(0, downcast_coverage_map));
  return new_map_bound(subtype, *map);
}

template <const Signature& New>
PyTypeObject* map_bound_type(std::atomic<PyTypeObject*>& cell, const char* qualified_name, const char* class_name,
                             const char* doc, std::span<const Member> members = {}) {
  return lazy_type(cell, TypeDefinition{
                             .qualified_name = qualified_name,
                             .class_name = class_name,
                             .doc = doc,
                             .basic_size = sizeof(Instance<MapReference>),
                             .dealloc = dealloc_instance<MapReference>,
                             .members = members,
                             .constructor = constructor_entry<New, construct_map_bound>,
                         });
}

PyResult<Ref> property(CoverageMapObject& self, PyTypeObject* type) {
  Ref coverage;
  {
    VT_PY_TRY(SharedBorrow borrow, SharedBorrow::acquire(self.borrow));
    coverage = Ref::borrow(as_object(self));
  }
  return new_instance(type, MapReference{std::move(coverage)});
}

}  // namespace

PyResult<Ref> new_map_bound(PyTypeObject* type, CoverageMapObject& map) {
  return new_instance(type, MapReference{Ref::borrow(as_object(map))});
}

PyTypeObject* flask_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kFlaskPluginNew>(cell, "builtins.FlaskPlugin", "FlaskPlugin", "FlaskPlugin(coverage)\n--\n\n");
}

PyTypeObject* httpx_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kHttpxPluginNew>(cell, "builtins.HttpxPlugin", "HttpxPlugin", "HttpxPlugin(coverage)\n--\n\n");
}

PyTypeObject* django_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kDjangoPluginNew>(cell, "builtins.DjangoPlugin", "DjangoPlugin",
                                          "DjangoPlugin(coverage)\n--\n\n");
}

PyTypeObject* requests_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kRequestsPluginNew>(cell, "builtins.RequestsPlugin", "RequestsPlugin",
                                            "RequestsPlugin(coverage)\n--\n\n");
}

PyTypeObject* sync_response_hook_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kSyncResponseHookNew>(cell, "builtins.SyncResponseHook", "SyncResponseHook",
                                              "SyncResponseHook(coverage)\n--\n\n");
}

PyTypeObject* response_hook_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kResponseHookNew>(cell, "builtins.ResponseHook", "ResponseHook",
                                          "ResponseHook(coverage)\n--\n\n");
}

PyTypeObject* async_response_hook_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kAsyncResponseHookNew>(cell, "builtins.AsyncResponseHook", "AsyncResponseHook",
                                               "AsyncResponseHook(coverage)\n--\n\n");
}

PyResult<Ref> flask_property(CoverageMapObject& self) { return property(self, flask_plugin_type()); }
PyResult<Ref> httpx_property(CoverageMapObject& self) { return property(self, httpx_plugin_type()); }
PyResult<Ref> django_property(CoverageMapObject& self) { return property(self, django_plugin_type()); }
PyResult<Ref> requests_property(CoverageMapObject& self) { return property(self, requests_plugin_type()); }

}  // namespace vt::python
