// What the plugin classes and the response hooks hold: one strong reference to a CoverageMap
// object, never to the model inside it; and how their classes are made.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "python/binding/binder.h"
#include "python/binding/entry.h"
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

using PluginObject = Instance<MapReference>;

inline PyObject* map_of(PluginObject& self) { return self.contents.coverage.get(); }

// Whether the object records: false for a hook unpickled where its map is not known (None).
inline bool has_map(const PluginObject& self) { return self.contents.coverage.get() != Py_None; }

// The CoverageMap a constructor of these classes is given first; no borrow of the map is taken.
inline PyResult<Ref> map_argument(const BoundArgs& args) {
  VT_PY_TRY(CoverageMapObject * map, args.convert(0, downcast_coverage_map));
  return Ref::borrow(as_object(*map));
}

// The vectorcall entry among a class's bindings (its call row's), if it has one.
constexpr vectorcallfunc vectorcall_of(std::span<const Binding> bindings) {
  for (const Binding& binding : bindings) {
    if (binding.vectorcall != nullptr) return binding.vectorcall;
  }
  return nullptr;
}

// The class of `Class` (its surface bound to `bindings`), made on first use into `cell`. A class
// with a call row is called once per request: its instances carry their vectorcall entry.
template <typename Class>
PyTypeObject* map_reference_type(std::atomic<PyTypeObject*>& cell, std::span<const Binding> bindings,
                                 destructor dealloc = dealloc_instance<MapReference>) {
  constexpr Py_ssize_t kVectorcallOffset =
      static_cast<Py_ssize_t>(offsetof(PluginObject, contents) + offsetof(MapReference, vectorcall));
  return lazy_type(cell, TypeDefinition{
                             .surface = Class::surface,
                             .bindings = bindings,
                             .basic_size = sizeof(PluginObject),
                             .dealloc = dealloc,
                             .vectorcall_offset = vectorcall_of(bindings) != nullptr ? kVectorcallOffset : 0,
                         });
}

}  // namespace vt::python
