// Multi-process transport: what a worker's map hands out, as plain Python values, for the
// controlling process to rebuild an equivalent map and feed it.
#pragma once

#include "python/binding/binder.h"
#include "python/classes/coverage_map_object.h"

namespace vt::python {

// [{"path", "method", "url", "body", "headers", "status_code", "elapsed", "response_body",
// "response_headers", "timestamp"}, ...], oldest first, applied or not; the pending buffer is left
// empty (buffering stays on) and its cursor at 0.
PyResult<Ref> drain_interactions(CoverageMapObject& self);
// [{"method", "path", "message"}, ...], oldest first; the error buffer is left empty.
PyResult<Ref> drain_errors(CoverageMapObject& self);
// {"base_path": str | None, "location": str | None}
PyResult<Ref> get_options(CoverageMapObject& self);
// The stored document (numbers as marker dicts), or None without buffering.
PyResult<Ref> get_schema(CoverageMapObject& self);

}  // namespace vt::python
