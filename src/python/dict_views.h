// The dictionary views of CoverageMap: coverage handed to Python as plain dicts and lists. Each
// applies the buffered interactions first, then builds its result from the current model.
#pragma once

#include "python/binder.h"
#include "python/coverage_map_object.h"

namespace vt::python {

inline constexpr Signature kStatisticSignature = no_arguments("CoverageMap.statistic()");
// {"operations", "parameters", "keywords", "examples", "responses", "response_keywords"}, the
// timelines as lists of (time, count) tuples.
PyResult<Ref> statistic(CoverageMapObject& self);

inline constexpr Param kOperationReportParams[] = {{.name = "method"}, {.name = "path"}};
inline constexpr Signature kOperationReportSignature{"CoverageMap.operation_report()", kOperationReportParams};
// The report of one operation, carrying `method` as the caller spelled it; None for a path that is
// not a template of the model, an unknown method name or a method the path lacks.
PyResult<Ref> operation_report(CoverageMapObject& self, const BoundArgs& args);

inline constexpr Signature kOperationReportsSignature = no_arguments("CoverageMap.operation_reports()");
// Every operation's report dict, in model order.
PyResult<Ref> operation_reports(CoverageMapObject& self);

inline constexpr Signature kCoverageGapsSignature = no_arguments("CoverageMap.coverage_gaps()");
// Every gap dict, sorted by path, method, kind, parameter and schema path.
PyResult<Ref> coverage_gaps(CoverageMapObject& self);

inline constexpr Signature kUncoveredKeywordsSignature = no_arguments("CoverageMap.uncovered_keywords()");
// Every keyword that is not full, sorted by path, method, parameter and schema path.
PyResult<Ref> uncovered_keywords(CoverageMapObject& self);

inline constexpr Param kCheckThresholdsParams[] = {
    {.name = "operations", .required = false, .keyword_only = true},
    {.name = "parameters", .required = false, .keyword_only = true},
    {.name = "keywords", .required = false, .keyword_only = true},
    {.name = "examples", .required = false, .keyword_only = true},
    {.name = "responses", .required = false, .keyword_only = true},
    {.name = "response_keywords", .required = false, .keyword_only = true},
};
inline constexpr Signature kCheckThresholdsSignature{"CoverageMap.check_thresholds()", kCheckThresholdsParams};
// [{"dimension", "actual", "minimum"}, ...] for each given minimum that the percentage falls short of.
PyResult<Ref> check_thresholds(CoverageMapObject& self, const BoundArgs& args);

}  // namespace vt::python
