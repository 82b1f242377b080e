#include "python/classes/coverage_map_object.h"

#include <atomic>

namespace vt::python {

namespace {

// Written once at module initialisation, before any instance or method can exist.
std::atomic<PyTypeObject*> published_type{nullptr};

}  // namespace

PyTypeObject* coverage_map_type() { return published_type.load(std::memory_order_acquire); }

void publish_coverage_map_type(PyTypeObject* type) { published_type.store(type, std::memory_order_release); }

PyResult<Ref> wrap_coverage_map(core::CoverageState contents) {
  return new_instance(coverage_map_type(), std::move(contents));
}

}  // namespace vt::python
