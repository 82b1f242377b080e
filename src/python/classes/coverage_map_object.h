// A `CoverageMap` instance: the Python owner of one coverage model and its buffering state, as the
// method files see it. The class itself (its method table) is coverage_map.h, above them all.
#pragma once

#include "core/trace/state.h"
#include "python/binding/entry.h"
#include "python/binding/error.h"
#include "python/binding/ref.h"
#include "python/classes/class_tables.h"

namespace vt::python {

// The class, once the module has created it (coverage_map_class); every instance exists after.
PyTypeObject* coverage_map_type();
// Called once by coverage_map_class with the class it made.
void publish_coverage_map_type(PyTypeObject* type);

struct CoverageMapClass {
  using Contents = core::CoverageState;
  static constexpr const ClassSurface& surface = tables::kCoverageMap;
  static PyTypeObject* type() { return coverage_map_type(); }
};

using CoverageMapObject = ObjectOf<CoverageMapClass>;

// The object as a CoverageMap (or an instance of a subclass); takes no borrow.
inline PyResult<CoverageMapObject*> downcast_coverage_map(PyObject* object) {
  return downcast<CoverageMapClass>(object);
}

inline PyObject* as_object(CoverageMapObject& map) { return &map.header; }

// A new CoverageMap owning `contents`.
PyResult<Ref> wrap_coverage_map(core::CoverageState contents);

}  // namespace vt::python
