// The plugin classes (FlaskPlugin, HttpxPlugin, DjangoPlugin, RequestsPlugin) and the response
// hooks (SyncResponseHook, ResponseHook, AsyncResponseHook): each holds one strong reference to
// its CoverageMap object, never to the model inside it.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "python/binding/binder.h"
#include "python/binding/entry.h"
#include "python/classes/class_tables.h"
#include "python/classes/coverage_map_object.h"

namespace vt::python {

struct MapReference {
  MapReference(Ref map, vectorcallfunc call) : coverage(std::move(map)), vectorcall(call) {}
  MapReference(MapReference&& other) noexcept
      : coverage(std::move(other.coverage)),
        vectorcall(other.vectorcall),
        pickled_as(other.pickled_as.load(std::memory_order_relaxed)) {}

  // A CoverageMap object; None for a hook unpickled where its map is not known, which records
  // nothing.
  Ref coverage;
  // A hook's own call, which the interpreter makes without an argument tuple; null for the
  // plugins, and for the instances of a Python subclass (called through the call slot).
  vectorcallfunc vectorcall = nullptr;
  // The token a pickled hook names its map by (0: never pickled); see hook_pickling.cpp.
  std::atomic<std::uint64_t> pickled_as{0};
};

PyTypeObject* flask_plugin_type();
PyTypeObject* httpx_plugin_type();
PyTypeObject* django_plugin_type();
PyTypeObject* requests_plugin_type();
PyTypeObject* sync_response_hook_type();
PyTypeObject* response_hook_type();
PyTypeObject* async_response_hook_type();

struct FlaskPluginClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kFlaskPlugin;
  static PyTypeObject* type() { return flask_plugin_type(); }
};
struct HttpxPluginClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kHttpxPlugin;
  static PyTypeObject* type() { return httpx_plugin_type(); }
};
struct DjangoPluginClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kDjangoPlugin;
  static PyTypeObject* type() { return django_plugin_type(); }
};
struct RequestsPluginClass {
  using Contents = MapReference;
  static constexpr const ClassSurface& surface = tables::kRequestsPlugin;
  static PyTypeObject* type() { return requests_plugin_type(); }
};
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

// A new object of `type` bound to the map.
PyResult<Ref> new_map_bound(PyTypeObject* type, CoverageMapObject& map);
// The same, given the map object itself.
PyResult<Ref> new_map_reference(PyTypeObject* type, Ref coverage);

// The module function `_restore_hook`, by which a pickled hook is made again (its definition,
// followed by the terminating empty one).
PyMethodDef* hook_restorer();

// The plugin properties of CoverageMap: a new plugin on every access. Each takes the map's shared
// borrow only for the instant of taking a reference to it (their entries take no borrow).
PyResult<Ref> flask_property(CoverageMapObject& self);
PyResult<Ref> httpx_property(CoverageMapObject& self);
PyResult<Ref> django_property(CoverageMapObject& self);
PyResult<Ref> requests_property(CoverageMapObject& self);

}  // namespace vt::python
