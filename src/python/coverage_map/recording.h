// Recording entry points of CoverageMap that Python code calls directly.
#pragma once

#include "python/binding/binder.h"
#include "python/classes/coverage_map_object.h"

namespace vt::python {

// Attaches the message to the operation at (base path +) path for the method; returns None.
PyResult<Ref> record_error(CoverageMapObject& self, const BoundArgs& args);

// Records one exchange read from duck-typed request and response objects (response None: no
// response); returns None. Runs under the map's exclusive borrow taken by the entry.
PyResult<Ref> record(CoverageMapObject& self, const BoundArgs& args);

}  // namespace vt::python
