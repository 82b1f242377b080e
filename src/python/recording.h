// Recording entry points of CoverageMap that Python code calls directly.
#pragma once

#include "python/binder.h"
#include "python/coverage_map_object.h"

namespace vt::python {

inline constexpr Param kRecordErrorParams[] = {{.name = "method"}, {.name = "path"}, {.name = "message"}};
inline constexpr Signature kRecordErrorSignature{"CoverageMap.record_error()", kRecordErrorParams};
// Attaches the message to the operation at (base path +) path for the method; returns None.
PyResult<Ref> record_error(CoverageMapObject& self, const BoundArgs& args);

inline constexpr Param kRecordParams[] = {{.name = "request"}, {.name = "response"}, {.name = "timestamp", .required = false}};
inline constexpr Signature kRecordSignature{"CoverageMap.record()", kRecordParams};
// Records one exchange read from duck-typed request and response objects (response None: no
// response); returns None. Runs under the map's exclusive borrow taken by the entry.
PyResult<Ref> record(CoverageMapObject& self, const BoundArgs& args);

}  // namespace vt::python
