// The `CoverageMap` class: its table's rows bound to their operations, made once per process.
// It includes every method file; none of them includes it (they see coverage_map_object.h).
#pragma once

#include "python/binding/py.h"

namespace vt::python {

// Creates the class on the first call and publishes it to coverage_map_type(); nullptr with the
// Python error set when it cannot be made.
PyTypeObject* coverage_map_class();

}  // namespace vt::python
