// CoverageMap.record_dravelkin_interactions: the API-testing tool's records of one operation.
#pragma once

#include "python/binding/binder.h"
#include "python/classes/coverage_map_object.h"

namespace vt::python {

// Records the interactions against the operation of the method and path and returns the keyword
// outcomes they newly produced, as (label, "valid" | "invalid" | "skipped") tuples. A failure
// while reading an entry records nothing and raises "Error parsing interaction at index {}: {}".
PyResult<Ref> record_dravelkin_interactions(CoverageMapObject& self, const BoundArgs& args);

}  // namespace vt::python
