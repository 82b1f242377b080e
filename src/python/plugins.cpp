/*
 * Defines seven Python classes whose instances each carry a MapReference to a CoverageMap: four
 * plugin classes with methods, and three response-hook classes that are callable instead. Every
 * type comes from map_bound_type, so all seven share one constructor, one instance layout
 * (Instance<MapReference>) and one deallocator, and each is built through lazy_type with an atomic
 * cell owned by its accessor. An instance is made either by calling the class with `coverage` or
 * through the map's property getters. Every method and call slot is dispatched through the entry
 * templates with a shared borrow of the instance.
 */
#include "python/plugins.h"

#include <atomic>

#include "python/plugin_ops.h"
#include "python/type_builder.h"

namespace vt::python {

namespace {

// One parameter list serves every constructor: a single argument named `coverage`.
inline constexpr Param kCoverageParam[] = {{.name = "coverage"}};
// The seven signatures differ only in the name string, so each constructor identifies itself as
// the class it builds while the parameters stay shared.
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
  // An argument that is not a CoverageMap makes the conversion fail here, and that error is
  // returned before any instance is allocated.
  VT_PY_TRY(CoverageMapObject * map, args.convert(0, downcast_coverage_map));
  return new_map_bound(subtype, *map);
}

using enum BorrowKind;

// The docstrings start with "name($self, ...)\n--\n\n", the form from which the interpreter takes
// a method's text signature.
PyMethodDef kFlaskMethods[] = {
    {"track_client", as_cfunction(method_entry<FlaskPluginClass, shared, kFlaskTrackSignature, flask_track_client>),
     kFastcallFlags, "track_client($self, client)\n--\n\n"},
    {"record", as_cfunction(method_entry<FlaskPluginClass, shared, kFlaskRecordSignature, flask_record>),
     kFastcallFlags, "record($self, request, response=None, timestamp=None, elapsed=None)\n--\n\n"},
};
// The member list refers to the method entries by address, so the method table and this list both
// stay at namespace scope for as long as the type exists.
const Member kFlaskMembers[] = {{.method = &kFlaskMethods[0]}, {.method = &kFlaskMethods[1]}};

// response_hook and async_response_hook take no arguments and go through noargs_entry, which still
// binds against their signatures, so any argument passed is reported as a binding error.
PyMethodDef kHttpxMethods[] = {
    {"track_client", as_cfunction(method_entry<HttpxPluginClass, shared, kHttpxTrackSignature, httpx_track_client>),
     kFastcallFlags, "track_client($self, client)\n--\n\n"},
    {"record", as_cfunction(method_entry<HttpxPluginClass, shared, kHttpxRecordSignature, httpx_record>),
     kFastcallFlags, "record($self, request, response=None, timestamp=None)\n--\n\n"},
    {"response_hook",
     as_cfunction(noargs_entry<HttpxPluginClass, shared, kHttpxResponseHookSignature, httpx_response_hook>),
     kFastcallFlags, "response_hook($self)\n--\n\n"},
    {"async_response_hook",
     as_cfunction(noargs_entry<HttpxPluginClass, shared, kHttpxAsyncResponseHookSignature, httpx_async_response_hook>),
     kFastcallFlags, "async_response_hook($self)\n--\n\n"},
};
// Four members, one for each entry of kHttpxMethods, in table order.
const Member kHttpxMembers[] = {{.method = &kHttpxMethods[0]}, {.method = &kHttpxMethods[1]},
                                {.method = &kHttpxMethods[2]}, {.method = &kHttpxMethods[3]}};

// Django has the same two method names and the same docstring parameters as Flask.
PyMethodDef kDjangoMethods[] = {
    {"track_client", as_cfunction(method_entry<DjangoPluginClass, shared, kDjangoTrackSignature, django_track_client>),
     kFastcallFlags, "track_client($self, client)\n--\n\n"},
    {"record", as_cfunction(method_entry<DjangoPluginClass, shared, kDjangoRecordSignature, django_record>),
     kFastcallFlags, "record($self, request, response=None, timestamp=None, elapsed=None)\n--\n\n"},
};
const Member kDjangoMembers[] = {{.method = &kDjangoMethods[0]}, {.method = &kDjangoMethods[1]}};

// Requests tracks a session rather than a client, and its record docstring gives `response` no
// default.
PyMethodDef kRequestsMethods[] = {
    {"track_session",
     as_cfunction(method_entry<RequestsPluginClass, shared, kRequestsTrackSignature, requests_track_session>),
     kFastcallFlags, "track_session($self, session)\n--\n\n"},
    {"record", as_cfunction(method_entry<RequestsPluginClass, shared, kRequestsRecordSignature, requests_record>),
     kFastcallFlags, "record($self, request, response, timestamp=None)\n--\n\n"},
    {"response_hook",
     as_cfunction(noargs_entry<RequestsPluginClass, shared, kRequestsResponseHookSignature, requests_response_hook>),
     kFastcallFlags, "response_hook($self)\n--\n\n"},
};
const Member kRequestsMembers[] = {{.method = &kRequestsMethods[0]}, {.method = &kRequestsMethods[1]},
                                   {.method = &kRequestsMethods[2]}};

// The defaults give the plugin classes methods and no call slot; the hook classes pass no members
// and a call slot. New is a template argument because constructor_entry takes the signature as a
// compile-time reference.
template <const Signature& New>
PyTypeObject* map_bound_type(std::atomic<PyTypeObject*>& cell, const char* qualified_name, const char* class_name,
                             const char* doc, std::span<const Member> members = {}, ternaryfunc call = nullptr) {
  // The caller's atomic cell and the definition are handed to lazy_type, which returns the type
  // stored in that cell.
  return lazy_type(cell, TypeDefinition{
                             .qualified_name = qualified_name,
                             .class_name = class_name,
                             .doc = doc,
                             .basic_size = sizeof(Instance<MapReference>),
                             .dealloc = dealloc_instance<MapReference>,
                             .members = members,
                             .constructor = constructor_entry<New, construct_map_bound>,
                             .call = call,
                         });
}

// Backs the property getters: it copies a reference to the map and wraps it in a new instance of
// `type`.
PyResult<Ref> property(CoverageMapObject& self, PyTypeObject* type) {
  Ref coverage;
  {
    // If the map's borrow flag cannot be shared, acquire fails and its error is returned without
    // creating an instance.
    VT_PY_TRY(SharedBorrow borrow, SharedBorrow::acquire(self.borrow));
    coverage = Ref::borrow(as_object(self));
  }
  // The borrow ends with the inner block, so it is already released when new_instance runs.
  return new_instance(type, MapReference{std::move(coverage)});
}

}  // namespace

// Used by the constructors: unlike property, it takes the new reference to the map without
// acquiring its borrow.
PyResult<Ref> new_map_bound(PyTypeObject* type, CoverageMapObject& map) {
  return new_instance(type, MapReference{Ref::borrow(as_object(map))});
}

// Each accessor owns a function-local atomic cell that starts as nullptr and is passed to
// map_bound_type together with the class's names, docstring and member list.
PyTypeObject* flask_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kFlaskPluginNew>(cell, "builtins.FlaskPlugin", "FlaskPlugin", "FlaskPlugin(coverage)\n--\n\n",
                                         kFlaskMembers);
}

PyTypeObject* httpx_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kHttpxPluginNew>(cell, "builtins.HttpxPlugin", "HttpxPlugin", "HttpxPlugin(coverage)\n--\n\n",
                                         kHttpxMembers);
}

PyTypeObject* django_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kDjangoPluginNew>(cell, "builtins.DjangoPlugin", "DjangoPlugin",
                                          "DjangoPlugin(coverage)\n--\n\n", kDjangoMembers);
}

PyTypeObject* requests_plugin_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kRequestsPluginNew>(cell, "builtins.RequestsPlugin", "RequestsPlugin",
                                            "RequestsPlugin(coverage)\n--\n\n", kRequestsMembers);
}

// Calling a SyncResponseHook instance binds the call against kSyncHookCallSignature, takes a
// shared borrow, then runs call_sync_response_hook.
PyTypeObject* sync_response_hook_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kSyncResponseHookNew>(cell, "builtins.SyncResponseHook", "SyncResponseHook",
                                              "SyncResponseHook(coverage)\n--\n\n", {},
      call_entry<SyncResponseHookClass, shared, kSyncHookCallSignature, call_sync_response_hook>);
}

PyTypeObject* response_hook_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kResponseHookNew>(cell, "builtins.ResponseHook", "ResponseHook",
                                          "ResponseHook(coverage)\n--\n\n", {},
      call_entry<ResponseHookClass, shared, kResponseHookCallSignature, call_response_hook>);
}

PyTypeObject* async_response_hook_type() {
  static std::atomic<PyTypeObject*> cell{nullptr};
  return map_bound_type<kAsyncResponseHookNew>(cell, "builtins.AsyncResponseHook", "AsyncResponseHook",
                                               "AsyncResponseHook(coverage)\n--\n\n", {},
      call_entry<AsyncResponseHookClass, shared, kAsyncHookCallSignature, call_async_response_hook>);
}

// Each getter returns a new instance of the matching plugin class bound to this map; reading it
// may be the first request for that plugin type.
PyResult<Ref> flask_property(CoverageMapObject& self) { return property(self, flask_plugin_type()); }
PyResult<Ref> httpx_property(CoverageMapObject& self) { return property(self, httpx_plugin_type()); }
PyResult<Ref> django_property(CoverageMapObject& self) { return property(self, django_plugin_type()); }
PyResult<Ref> requests_property(CoverageMapObject& self) { return property(self, requests_plugin_type()); }

}  // namespace vt::python
