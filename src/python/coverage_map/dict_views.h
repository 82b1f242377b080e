// The dictionary views of CoverageMap: coverage handed to Python as plain dicts and lists. Each
// applies the buffered interactions first, then builds its result from the current model.
#pragma once

#include "python/binding/binder.h"
#include "python/classes/coverage_map_object.h"

namespace vt::python {

// {"operations", "parameters", "keywords", "examples", "responses", "response_keywords"}, the
// timelines as lists of (time, count) tuples.
PyResult<Ref> statistic(CoverageMapObject& self);

// The report of one operation, carrying `method` as the caller spelled it; None for a path that is
// not a template of the model, an unknown method name or a method the path lacks.
PyResult<Ref> operation_report(CoverageMapObject& self, const BoundArgs& args);

// Every operation's report dict, in model order.
PyResult<Ref> operation_reports(CoverageMapObject& self);

// Every gap dict, sorted by path, method, kind, parameter and schema path.
PyResult<Ref> coverage_gaps(CoverageMapObject& self);

// Every keyword that is not full, sorted by path, method, parameter and schema path.
PyResult<Ref> uncovered_keywords(CoverageMapObject& self);

// [{"dimension", "actual", "minimum"}, ...] for each given minimum that the percentage falls short of.
PyResult<Ref> check_thresholds(CoverageMapObject& self, const BoundArgs& args);

}  // namespace vt::python
